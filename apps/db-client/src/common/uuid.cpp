/*
 * Wraps libuuid: random_v4 fills the 16 bytes with uuid_generate_random, and parse and to_string
 * convert to and from the 36-character text.
 */
#include "common/uuid.h"

#include <uuid/uuid.h>

#include <cstring>

namespace db_client {

Uuid Uuid::random_v4() {
    Uuid id;
    uuid_generate_random(id.bytes.data());
    return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // uuid_parse accepts exactly the 36-character form; it needs a terminated string.
    if (text.size() != 36) return std::nullopt;
    // Room for the 36 characters and the terminator that uuid_parse reads up to.
    char buffer[37];
    std::memcpy(buffer, text.data(), 36);
    buffer[36] = '\0';
    Uuid id;
    if (uuid_parse(buffer, id.bytes.data()) != 0) return std::nullopt;
    return id;
}

std::string Uuid::to_string() const {
    char buffer[37];
    uuid_unparse_lower(bytes.data(), buffer);
    // uuid_unparse_lower writes 36 characters plus a terminator, and the terminator is left out.
    return std::string(buffer, 36);
}

}  // namespace db_client
