#pragma once
// When the workspace password prompt opens by itself, and what it says under its field.

#include <string>

namespace db_client {

/// Follows the workspace document's need for a password across frames.
struct PasswordFollow {
    /// The document asked for a password in the last frame.
    bool needed = false;
    /// The prompt opens by itself when the document starts asking (until the user cancels it; a password
    /// given allows it again, so a refused one asks anew).
    bool opens_itself = true;
    /// The prompt waits to open by itself until no other modal layer is shown.
    bool due = false;
    /// A password was handed to the document and its answer is not in yet.
    bool submitted = false;
    /// Why the last password given was refused, shown under the field; empty when none was.
    std::string refusal;
    friend bool operator==(const PasswordFollow&, const PasswordFollow&) = default;
};

}  // namespace db_client
