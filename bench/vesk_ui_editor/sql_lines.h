// The SQL text the editor benchmarks edit: four kinds of line in turn, comments, strings and quoted names
// among them, as a long script has.
#pragma once

#include <string>

namespace editor_bench {

/// `lines` lines of SQL, each ending in a line break.
inline std::string sql_text(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        switch (i % 4) {
            case 0:
                text += "SELECT al.title AS album, ar.name AS artist, al.rating -- row " + std::to_string(i) +
                        "\n";
                break;
            case 1:
                text += "FROM albums al JOIN artists ar ON ar.artist_id = al.artist_id\n";
                break;
            case 2:
                text += "WHERE al.title <> 'Untitled " + std::to_string(i) + "' AND al.rating > 3.5\n";
                break;
            default:
                text += "ORDER BY al.rating DESC, \"album\" LIMIT " + std::to_string(i) + ";\n";
        }
    }
    return text;
}

}  // namespace editor_bench
