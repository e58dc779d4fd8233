// UTF-8 byte tests shared by the framework's text code (private to vesk_ui).
#pragma once

namespace vesk_ui {

/// True for a UTF-8 continuation byte (0x80 to 0xBF).
inline bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace vesk_ui
