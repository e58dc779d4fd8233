/*
 * Holds the sample database as two SQL scripts in raw string literals with static storage, so each
 * can be handed whole to SQLite. The schema script has to run before the data script, because
 * every insert targets a table the schema creates. The `sql` delimiter lets the scripts hold
 * quotes, parentheses and semicolons without escaping. The scripts contain no transaction
 * statements of their own.
 */
#include "db/sqlite/sample_db.h"

namespace db_client {

// Each table comes after the tables it references: artists before albums, albums and genres before
// tracks, customers before invoices. Every relation lacks IF NOT EXISTS, so running the script
// twice on one database fails at the first CREATE. SQLite records NUMERIC(10,2), DATE, DATETIME
// and BOOLEAN as declared types but gives the columns only their type affinity, so the sizes limit
// nothing. The track_catalog view uses LEFT JOINs, so a track without an album or genre still
// appears, with NULL artist, album or genre.
const std::string_view kSampleSchemaSql = R"sql(
CREATE TABLE artists (
    artist_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    country TEXT,
    founded INTEGER
);
CREATE TABLE albums (
    album_id INTEGER PRIMARY KEY,
    title TEXT NOT NULL,
    artist_id INTEGER NOT NULL REFERENCES artists(artist_id),
    release_date DATE,
    rating REAL
);
CREATE TABLE genres (
    genre_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE tracks (
    track_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    album_id INTEGER REFERENCES albums(album_id),
    genre_id INTEGER REFERENCES genres(genre_id),
    duration_ms INTEGER NOT NULL,
    unit_price NUMERIC(10,2) NOT NULL DEFAULT 0.99,
    explicit BOOLEAN NOT NULL DEFAULT 0,
    composer TEXT
);
CREATE TABLE customers (
    customer_id INTEGER PRIMARY KEY,
    first_name TEXT NOT NULL,
    last_name TEXT NOT NULL,
    email TEXT NOT NULL UNIQUE,
    city TEXT,
    country TEXT,
    signup_at DATETIME
);
CREATE TABLE invoices (
    invoice_id INTEGER PRIMARY KEY,
    customer_id INTEGER NOT NULL REFERENCES customers(customer_id),
    invoice_date DATETIME NOT NULL,
    total NUMERIC(10,2) NOT NULL
);
CREATE INDEX idx_albums_artist ON albums(artist_id);
CREATE INDEX idx_tracks_album ON tracks(album_id);
CREATE INDEX idx_tracks_genre ON tracks(genre_id);
CREATE INDEX idx_invoices_customer ON invoices(customer_id);
CREATE INDEX idx_customers_country ON customers(country);
CREATE VIEW track_catalog AS
SELECT t.track_id, t.name AS track, ar.name AS artist, al.title AS album, g.name AS genre, t.unit_price
FROM tracks t
LEFT JOIN albums al ON al.album_id = t.album_id
LEFT JOIN artists ar ON ar.artist_id = al.artist_id
LEFT JOIN genres g ON g.genre_id = t.genre_id;
)sql";

// Inserts run parent tables first, so every referenced id already exists when a child row names
// it. Every primary key is given explicitly, so ids stay fixed across builds. Several rows leave
// nullable columns empty: artist 5 has no country, album 6 no rating, customer 4 no city and
// customer 5 no signup time. Track 15 has neither album nor genre, so in track_catalog its artist,
// album and genre all come out NULL. Dates are stored as 'YYYY-MM-DD' text and times as
// 'YYYY-MM-DD HH:MM:SS' text.
const std::string_view kSampleDataSql = R"sql(
INSERT INTO genres (genre_id, name) VALUES
    (1, 'Rock'), (2, 'Jazz'), (3, 'Electronic'), (4, 'Classical'), (5, 'Hip-Hop'), (6, 'Ambient');
INSERT INTO artists (artist_id, name, country, founded) VALUES
    (1, 'The Velvet Orchards', 'GB', 1976),
    (2, 'Mira Solenne', 'FR', 1994),
    (3, 'Northline Collective', 'CA', 2003),
    (4, 'Kasimir & the Tides', 'DE', 1988),
    (5, 'Ondine Park', NULL, 2011),
    (6, 'Lucio Ferraz Trio', 'BR', 1999),
    (7, 'Static Meadow', 'US', 2019);
INSERT INTO albums (album_id, title, artist_id, release_date, rating) VALUES
    (1, 'Paper Lanterns', 1, '1981-04-17', 4.2),
    (2, 'Harbour Lights', 1, '1989-10-02', 3.9),
    (3, 'Quiet Cartography', 2, '1997-06-23', 4.7),
    (4, 'Signal Fires', 3, '2006-03-14', 4.4),
    (5, 'Low Tide Sessions', 4, '1992-11-08', 4.9),
    (6, 'Glass Atlas', 5, '2015-09-30', NULL),
    (7, 'Samba for Late Trains', 6, '2004-02-19', 4.5),
    (8, 'Fieldnotes', 7, '2022-05-06', 4.0);
INSERT INTO tracks (track_id, name, album_id, genre_id, duration_ms, unit_price, explicit, composer) VALUES
    (1, 'Lantern Song', 1, 1, 245000, 0.99, 0, 'R. Whitcombe'),
    (2, 'Copper Rain', 1, 1, 198000, 0.99, 0, 'R. Whitcombe'),
    (3, 'Harbour Lights', 2, 1, 312000, 1.29, 0, 'D. Pryce'),
    (4, 'Maps Without Edges', 3, 2, 401000, 1.29, 0, 'M. Solenne'),
    (5, 'Rue des Archives', 3, 2, 356000, 0.99, 0, NULL),
    (6, 'Beacon', 4, 3, 276000, 0.79, 0, 'J. Okafor'),
    (7, 'Static Bloom', 4, 3, 299000, 0.79, 1, 'J. Okafor'),
    (8, 'Slow Current', 5, 4, 600000, 1.49, 0, 'K. Brandt'),
    (9, 'Undertow Suite', 5, 4, 543000, 1.49, 0, 'K. Brandt'),
    (10, 'Glass Atlas', 6, 6, 421000, 0.99, 0, NULL),
    (11, 'Northern Window', 6, 6, 388000, 0.99, 0, 'O. Park'),
    (12, 'Late Train', 7, 2, 267000, 1.29, 0, 'L. Ferraz'),
    (13, 'Platform Nine', 7, 5, 214000, 0.99, 1, NULL),
    (14, 'Fieldnotes I', 8, 3, 233000, 0.79, 0, 'S. Meadow'),
    (15, 'Untitled Demo', NULL, NULL, 205000, 0.99, 0, NULL);
INSERT INTO customers (customer_id, first_name, last_name, email, city, country, signup_at) VALUES
    (1, 'Ada', 'Lindqvist', 'ada.lindqvist@example.com', 'Uppsala', 'SE', '2021-03-04 09:15:00'),
    (2, 'Tomás', 'Quiroga', 'tomas.quiroga@example.com', 'Rosario', 'AR', '2021-07-19 18:42:10'),
    (3, 'Hana', 'Kobayashi', 'hana.kobayashi@example.com', 'Sapporo', 'JP', '2022-01-11 07:03:55'),
    (4, 'Idris', 'Mensah', 'idris.mensah@example.com', NULL, 'GH', '2022-09-27 21:30:00'),
    (5, 'Greta', 'Vogel', 'greta.vogel@example.com', 'Leipzig', 'DE', NULL),
    (6, 'Noor', 'Haddad', 'noor.haddad@example.com', 'Amman', 'JO', '2023-02-14 12:00:00');
INSERT INTO invoices (invoice_id, customer_id, invoice_date, total) VALUES
    (1, 1, '2023-01-05 10:12:00', 1.98),
    (2, 2, '2023-02-11 16:40:30', 0.99),
    (3, 1, '2023-03-22 08:05:12', 2.78),
    (4, 3, '2023-05-01 10:00:00', 4.47),
    (5, 4, '2023-06-18 19:21:45', 0.79),
    (6, 5, '2023-08-30 13:37:00', 2.58),
    (7, 3, '2023-11-09 22:14:09', 1.49);
)sql";

}  // namespace db_client
