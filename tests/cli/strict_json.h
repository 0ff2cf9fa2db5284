#pragma once
// JSON parsed strictly: nlohmann's parser with a callback that refuses an object key it has
// already seen in that object (a lenient parser keeps the last and loses the first silently).

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

inline bool ParseStrictJson(const std::string& text, nlohmann::json* out, std::string* why) {
    std::vector<std::set<std::string>> keys;
    std::string repeated;
    const nlohmann::json::parser_callback_t check = [&](int, nlohmann::json::parse_event_t event,
                                                        nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) keys.emplace_back();
        if (event == Event::object_end) keys.pop_back();
        if (event == Event::key && !keys.back().insert(parsed.get<std::string>()).second &&
            repeated.empty())
            repeated = parsed.get<std::string>();
        return true;
    };
    try {
        *out = nlohmann::json::parse(text, check);
    } catch (const nlohmann::json::exception& e) {
        *why = e.what();
        return false;
    }
    if (!repeated.empty()) {
        *why = "key \"" + repeated + "\" appears twice in one object";
        return false;
    }
    return true;
}
