#pragma once
// What a feature record asks of the root in answer to an event. Records never reach into the root: they
// return one of these, and the root applies it in one place (`DbClientApp::apply`).

#include <string>
#include <variant>

namespace db_client {

namespace intent {
/// Cancel the running statement or export.
struct CancelRun {
    friend bool operator==(const CancelRun&, const CancelRun&) = default;
};
/// Show the whole failure message in the error panel.
struct ShowFailure {
    friend bool operator==(const ShowFailure&, const ShowFailure&) = default;
};
/// Ask for the shared workspace server's password.
struct AskWorkspacePassword {
    friend bool operator==(const AskWorkspacePassword&, const AskWorkspacePassword&) = default;
};
/// Select the table `schema`.`table` (a foreign key's target), staying on the current tab.
struct SelectTable {
    std::string schema;
    std::string table;
    friend bool operator==(const SelectTable&, const SelectTable&) = default;
};
/// The record's own state changed: draw again.
struct Repaint {
    friend bool operator==(const Repaint&, const Repaint&) = default;
};
/// Put `text` on the clipboard.
struct CopyText {
    std::string text;
    friend bool operator==(const CopyText&, const CopyText&) = default;
};
/// Show `message` as the session's failure.
struct ShowError {
    std::string message;
    friend bool operator==(const ShowError&, const ShowError&) = default;
};
}  // namespace intent

/// One request of a record to the root.
using Intent = std::variant<intent::CancelRun, intent::ShowFailure, intent::AskWorkspacePassword,
                            intent::SelectTable, intent::Repaint, intent::CopyText, intent::ShowError>;

}  // namespace db_client
