#pragma once
// Whether a server turned a connection away for its password, as the engines tell it.

namespace db_client {

/// The server wanted a password and got none (`Missing`), refused the one given (`Refused`), or failed
/// the connection for another reason (`None`).
enum class PasswordTrouble { None, Missing, Refused };

}  // namespace db_client
