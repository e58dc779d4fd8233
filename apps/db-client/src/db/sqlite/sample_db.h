#pragma once
// The built-in sample database: a small music shop, created fresh in memory for every connect.

#include <string_view>

namespace db_client {

/// Six tables, five indexes and the track_catalog view.
extern const std::string_view kSampleSchemaSql;
/// The sample rows: 6 genres, 7 artists, 8 albums, 15 tracks, 6 customers, 7 invoices.
extern const std::string_view kSampleDataSql;

}  // namespace db_client
