#pragma once
// The instrument's words for a measurement's colour letter and verdict code, as its screen and
// the original's files write them (UTF-8). One table for the lists, the files and the charts.

#include <cstdint>

namespace measurement_words {

// "白色" .. "褐色" for W R Y L G H; "空" for anything else, B included.
constexpr const char* Colour(int letter) {
    switch (letter) {
        case 'W':
            return "白色";
        case 'R':
            return "红色";
        case 'Y':
            return "黄色";
        case 'L':
            return "蓝色";
        case 'G':
            return "绿色";
        case 'H':
            return "褐色";
        default:
            return "空";
    }
}

// "合格", "不合格", "临界状态" for 1, 2, 3; "空" for anything else.
constexpr const char* Verdict(int code) {
    switch (code) {
        case 1:
            return "合格";
        case 2:
            return "不合格";
        case 3:
            return "临界状态";
        default:
            return "空";
    }
}

}  // namespace measurement_words
