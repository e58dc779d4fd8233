/*
 * Exercises the search catalog end to end. It covers text normalisation, tokens and
 * three-character grams, the ranking of hits into match classes with demotion inside a class,
 * cursor paging that goes stale on a new query or a republish, and queries running while publishes
 * swap the index. The `entry` helper builds entries whose target comes from the title, and
 * `search` reads back the titles of the first page.
 */
#include "vesk_ui/search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vesk_ui::search {
namespace {

// Every entry gets the same provider, kind and action, and a target of "relation/" + title with
// action "browse". Two entries with the same title therefore share a target.
SearchEntry entry(std::string title, std::optional<std::string> subtitle = std::nullopt,
                  std::optional<std::string> extra = std::nullopt) {
    SearchEntry e;
    e.provider = "Database";
    // The target is built before the title is moved out on the next line; swapping the two would
    // build "relation/" from an emptied string.
    e.target = {"relation/" + title, "browse"};
    e.title = std::move(title);
    e.subtitle = std::move(subtitle);
    e.extra_words = std::move(extra);
    e.kind = "database.table";
    e.action_label = "Browse rows";
    return e;
}

std::vector<std::string> titles(const std::vector<SearchResult>& results) {
    std::vector<std::string> out;
    for (const SearchResult& r : results) out.push_back(r.entry.title);
    return out;
}

// Reads only the first page, at offset 0 with no cursor. A failed query records a test failure and
// returns an empty list, so the caller's comparison still runs.
std::vector<std::string> search(const SearchCatalog& catalog, std::string_view text, std::size_t limit = 50) {
    auto page = catalog.query_page(text, 0, limit, std::nullopt);
    EXPECT_TRUE(page.ok());
    return page.ok() ? titles(page->results) : std::vector<std::string>{};
}

TEST(SearchText, NormalisesTokenisesAndMakesGrams) {
    // Lowercasing, accent stripping (both combining and precomposed), ß → ss, ligature splitting,
    // trimming and collapsing of whitespace. Greek and Cyrillic are lowercased but keep their
    // letters (ё stays ё). Punctuation such as "." and "·" survives normalisation.
    const std::pair<std::string, std::string> normalised[] = {
        {"Café", "cafe"},
        {"  ÉCOLE \t Straße\n", "ecole strasse"},
        {"e\xcc\x81t\xc3\xa9", "ete"},  // a combining accent, then a composed one
        {"ÀÉÎÕÜ Ñ Ç Ø Æ Œ Ł", "aeiou n c o ae oe l"},
        {"ΑΒΓ ДЖ Ёж", "αβγ дж ёж"},
        {"public.tracks · INTEGER", "public.tracks · integer"},
        {"a\xff"
         "b \xc3",
         "ab"},  // malformed bytes are dropped
        {"", ""},
    };
    for (const auto& [text, expected] : normalised) EXPECT_EQ(normalize_search_text(text), expected) << text;

    // Tokens split at spaces, punctuation and underscores, and "·" and brackets vanish; accents
    // are kept in tokens, as "naïve" shows.
    EXPECT_EQ(index_tokens("public.tracks · integer"),
              (std::vector<std::string>{"public", "tracks", "integer"}));
    EXPECT_EQ(index_tokens("album_id (x2)"), (std::vector<std::string>{"album", "id", "x2"}));
    EXPECT_EQ(index_tokens("naïve"), (std::vector<std::string>{"naïve"}));
    // Grams are three-character windows of each token, deduplicated and sorted. "tracks" gives
    // tra, rac, ack, cks, while a token shorter than three characters, such as "id", stays whole.
    EXPECT_EQ(index_grams("tracks id tracks"), (std::vector<std::string>{"ack", "cks", "id", "rac", "tra"}));
    EXPECT_EQ(index_grams("größe"), (std::vector<std::string>{"grö", "röß", "öße"}))
        << "grams count characters";
}

TEST(SearchCatalogRanking, WholeWordThenPrefixThenInsideThenSubsequence) {
    SearchCatalog catalog;
    ASSERT_TRUE(catalog
                    .publish({entry("nothing here"), entry("tracker_of_things"), entry("soundtrack"),
                              entry("the_rack"), entry("tracks"), entry("id", "track.id · integer"),
                              entry("track_listing_long"), entry("track")})
                    .ok());
    // Classes in order: whole word, word prefix, inside a word, subsequence, with title hits
    // before subtitle hits in a class. "track_listing_long" counts as a whole word because
    // underscores split tokens. "id" matches only through its subtitle. "nothing here" does not
    // match at all.
    EXPECT_EQ(search(catalog, "track"),
              (std::vector<std::string>{"track", "track_listing_long", "id", "tracks", "tracker_of_things",
                                        "soundtrack", "the_rack"}));
    // Every hit here is a subsequence match, so the order falls to title length: 5, 6, 8, 10, 17,
    // 18.
    EXPECT_EQ(search(catalog, "trk"), (std::vector<std::string>{"track", "tracks", "the_rack", "soundtrack",
                                                                "tracker_of_things", "track_listing_long"}));
    EXPECT_EQ(search(catalog, "TRACK ID"), (std::vector<std::string>{"id"}))
        << "every word must match; the entry ranks by its worst word";

    auto page = catalog.query_page("track", 0, 10, std::nullopt);
    ASSERT_TRUE(page.ok());
    // Index 0 is "track" and index 2 is "id", both whole words, but only the first is in the
    // title. Index 3 is "tracks", 5 is "soundtrack" and 6 is "the_rack".
    EXPECT_EQ(page->results[0].match, MatchClass::WholeWord);
    EXPECT_TRUE(page->results[0].in_title);
    EXPECT_EQ(page->results[2].match, MatchClass::WholeWord);
    EXPECT_FALSE(page->results[2].in_title);
    EXPECT_EQ(page->results[3].match, MatchClass::WordPrefix);
    EXPECT_EQ(page->results[5].match, MatchClass::InsideWord);
    EXPECT_EQ(page->results[6].match, MatchClass::Subsequence);
    // The result's action address is the encoded form of the entry's target.
    EXPECT_EQ(page->results[0].action_address(),
              (vesk_actions::door::ActionAddress{"relation/track", "browse"}.encode()));
}

TEST(SearchCatalogRanking, ADemotedEntryRanksAfterOthersOfItsClassOnly) {
    SearchEntry column = entry("track", "track_catalog.track · text");
    column.demotion = 1;
    SearchCatalog catalog;
    // A demotion of 1 on the shortest title shows whether demotion outweighs length inside a
    // class.
    ASSERT_TRUE(catalog.publish({column, entry("tracks"), entry("track_catalog")}).ok());
    // By length alone "track" (5 characters) would come first, ahead of "tracks" (6) and
    // "track_catalog" (13); its demotion pushes it to the end.
    EXPECT_EQ(search(catalog, "trk"), (std::vector<std::string>{"tracks", "track_catalog", "track"}))
        << "all three are subsequence matches: the demoted one goes last, the others by length";
    EXPECT_EQ(search(catalog, "track"), (std::vector<std::string>{"track_catalog", "track", "tracks"}))
        << "whole words first (the demoted one after the other), then the prefix: demotion never crosses "
           "a class";
}

TEST(SearchCatalogRanking, AccentsCaseExtraWordsAndShortQueries) {
    SearchCatalog catalog;
    ASSERT_TRUE(catalog
                    .publish({entry("Café Crème"),
                              entry("Transaction", "Active database", "transaction begin commit rollback"),
                              entry("ab"), entry("cab"), entry("xyz")})
                    .ok());
    EXPECT_EQ(search(catalog, "cafe creme"), std::vector<std::string>{"Café Crème"});
    EXPECT_EQ(search(catalog, "CAFÉ"), std::vector<std::string>{"Café Crème"});
    EXPECT_EQ(search(catalog, "rollback"), std::vector<std::string>{"Transaction"});
    // Among the non-whole-word hits, the title hit "cab" still ranks above the subtitle hit in
    // "database".
    EXPECT_EQ(search(catalog, "ab"), (std::vector<std::string>{"ab", "cab", "Transaction"}))
        << "whole word, then inside a title word, then inside the subtitle's 'database'";
    EXPECT_EQ(search(catalog, "b"), (std::vector<std::string>{"Transaction", "ab", "cab"}))
        << "the extra word 'begin' starts with the letter, which beats a match inside a title word";
    EXPECT_EQ(search(catalog, "").size(), 5u) << "an empty query lists everything in publishing order";
    // A query with no hits returns an empty page rather than an error.
    EXPECT_TRUE(search(catalog, "qqq").empty());
}

TEST(SearchCatalogPaging, CursorsPagesStatsAndRepublish) {
    SearchCatalog catalog;
    std::vector<SearchEntry> entries;
    for (int i = 0; i < 7; ++i) entries.push_back(entry("table_" + std::to_string(i)));
    // Eight entries go in but only seven are counted, because the duplicate target collapses into
    // one entry.
    entries.push_back(entry("table_3"));  // same target as an earlier one: one hit
    ASSERT_TRUE(catalog.publish(entries).ok());
    const SearchStats stats = catalog.stats();
    EXPECT_EQ(stats.entry_count, 7u);
    EXPECT_GT(stats.token_count, 0u);
    EXPECT_GT(stats.gram_count, 0u);

    std::vector<std::string> seen;
    std::optional<SearchCursor> cursor;
    int pages = 0;
    do {
        // Three per page over seven hits gives pages of 3, 3 and 1, and the last page has no
        // `next`. The pages < 10 guard stops the loop if a cursor keeps coming back.
        auto page = catalog.query_page("table", 0, 3, cursor);
        ASSERT_TRUE(page.ok());
        for (const std::string& title : titles(page->results)) seen.push_back(title);
        cursor = page->next;
        ++pages;
    } while (cursor && pages < 10);
    EXPECT_EQ(pages, 3);
    // All seven are equal whole-word hits of the same length, and they come back in publishing
    // order.
    EXPECT_EQ(seen, (std::vector<std::string>{"table_0", "table_1", "table_2", "table_3", "table_4",
                                              "table_5", "table_6"}));

    auto first = catalog.query_page("table", 0, 3, std::nullopt);
    ASSERT_TRUE(first.ok() && first->next);
    EXPECT_TRUE(catalog.cursor_is_current(*first->next));
    // The cursor belongs to the query "table", so reusing it for "tab" is refused as stale.
    auto other_query = catalog.query_page("tab", 0, 3, first->next);
    ASSERT_FALSE(other_query.ok());
    EXPECT_EQ(other_query.error().kind, SearchCatalogError::Kind::StaleCursor);

    // Republishing raises the generation and replaces the whole entry set, so the earlier cursor
    // is no longer current.
    ASSERT_TRUE(catalog.publish({entry("table_0")}).ok());
    EXPECT_FALSE(catalog.cursor_is_current(*first->next));
    auto stale = catalog.query_page("table", 0, 3, first->next);
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.error().kind, SearchCatalogError::Kind::StaleCursor);
    EXPECT_EQ(catalog.stats().entry_count, 1u);
    EXPECT_GT(catalog.stats().generation, stats.generation);

    SearchEntry without_target = entry("broken");
    // An empty action id makes the entry targetless. The publish is refused as a whole, its error
    // text names the entry's title, and the earlier entries stay published.
    without_target.target.action_id.clear();
    auto refused = catalog.publish({entry("fine"), without_target});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, SearchCatalogError::Kind::EntryWithoutTarget);
    EXPECT_NE(refused.error().text().find("broken"), std::string::npos);
    EXPECT_EQ(catalog.stats().entry_count, 1u) << "a failed publish keeps the published entries";
}

TEST(SearchCatalogPaging, PagesFilledByPrefixMatchesContinueWithInsideMatches) {
    SearchCatalog catalog;
    // For "ta": "tab" (3 characters) and "tables" (6) are prefix hits, while "data" (4) and
    // "metadata" (8) match inside a word. One hit per page makes the cursor cross from one class
    // into the next.
    ASSERT_TRUE(catalog.publish({entry("metadata"), entry("tables"), entry("data"), entry("tab")}).ok());
    std::vector<std::string> seen;
    std::optional<SearchCursor> cursor;
    for (int page = 0; page < 4; ++page) {
        auto got = catalog.query_page("ta", 0, 1, cursor);
        ASSERT_TRUE(got.ok());
        for (const std::string& title : titles(got->results)) seen.push_back(title);
        cursor = got->next;
        if (!cursor) break;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"tab", "tables", "data", "metadata"}));
}

TEST(SearchCatalogPaging, QueriesRunWhilePublishesReplaceTheIndex) {
    SearchCatalog catalog;
    // Each generation's 200 entries share a subtitle naming the generation, so a page that mixes
    // two indexes shows as mixed subtitles. The resource-id suffix keeps targets distinct between
    // generations.
    const auto generation_entries = [](int generation) {
        std::vector<SearchEntry> entries;
        for (int i = 0; i < 200; ++i) {
            SearchEntry e = entry("item " + std::to_string(i), "generation g" + std::to_string(generation));
            e.target.resource_id += "/" + std::to_string(generation);
            entries.push_back(std::move(e));
        }
        return entries;
    };
    ASSERT_TRUE(catalog.publish(generation_entries(0)).ok());
    std::atomic<bool> done{false};
    std::atomic<int> mixed_pages{0};
    // Counts a page as mixed if it fails, holds other than 100 hits, or has any subtitle differing
    // from its first one.
    std::thread reader([&] {
        while (!done) {
            auto page = catalog.query_page("item", 0, 100, std::nullopt);
            if (!page.ok() || page->results.size() != 100) {
                ++mixed_pages;
                continue;
            }
            for (const SearchResult& r : page->results) {
                if (r.entry.subtitle != page->results.front().entry.subtitle) ++mixed_pages;
            }
        }
    });
    for (int generation = 1; generation <= 30; ++generation) {
        // Builds the index outside the catalog and hands it over with the publish overload that
        // takes a built index; that publish's result is not checked.
        auto built = SearchIndex::build(generation_entries(generation));
        ASSERT_TRUE(built.ok());
        catalog.publish(std::move(*built));
    }
    // The reader stops only after all thirty publishes, and it is joined before its counter is
    // read.
    done = true;
    reader.join();
    EXPECT_EQ(mixed_pages, 0) << "every page comes from one published index";
    // "g30" matches only the last generation's subtitle token, and a limit of 500 lets all 200
    // hits through.
    EXPECT_EQ(search(catalog, "g30", 500).size(), 200u);
}

}  // namespace
}  // namespace vesk_ui::search
