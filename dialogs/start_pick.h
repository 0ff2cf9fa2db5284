#pragma once
// The device a first start picks: when the port of Config.ini leads to no device and exactly one
// USB serial device is plugged in, this run uses it. The connection dialog says so and binds it
// to that port at the operator's first connection test or choice; a choice of another device or
// a port that leads somewhere ends the pick. Never a guess among several.

#include <string>

#include "device/port_discovery.h"
#include "dialogs/dialog_context.h"

// At start-up, with state.portName just read from Config.ini: a picked device becomes the port
// this run opens, and the pick is kept in the state.
void PickStartDevice(ProgramState& state);
// Whether `device` is the one picked at start-up.
bool IsStartPick(const ProgramState& state, const ports::SerialDevice& device);
// What the pick is bound to: its by-id name when it has one, as a choice from the list would be.
std::string StartPickTarget(const ProgramState& state);
// The pick is over: bound, or given up for what the operator chose.
void EndStartPick(ProgramState& state);
