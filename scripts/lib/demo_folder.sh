#!/usr/bin/env bash
# Lays out a portable program folder from a build: keltavo, keltavo-sim and keltavo-cli side by
# side with an empty ports/, which is what makes the folder portable (nothing of it goes to
# ~/.config or /etc).
#
#   demo_folder.sh BUILD_DIR FOLDER
set -euo pipefail
build=${1:?usage: demo_folder.sh BUILD_DIR FOLDER}
folder=${2:?usage: demo_folder.sh BUILD_DIR FOLDER}
mkdir -p "$folder/ports"
install -m 755 "$build/app/keltavo" "$build/sim/keltavo-sim" "$build/cli/keltavo-cli" "$folder/"
