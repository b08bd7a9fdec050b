/*
 * Runs the producer list queries on a small fixture library and checks names, order and figures.
 * Some tests compare with fixed numbers; the larger ones edit the stored rows with SQL and then
 * demand that two ways to the same answer agree, with the plainer statement as the reference. Such
 * edits run inside a savepoint that is rolled back after each case, so every case starts from the
 * same library. The helpers turn an answer, or the error in its place, into text, so a single
 * comparison covers rows, order and failures. Two tests strip tables, triggers and indexes from
 * the catalog and open it again, first read-only and then for writing.
 */
#include "catalog/queries/producer_list_query.hpp"

#include <gtest/gtest.h>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "catalog/queries/matching_file_coverage.hpp"
#include "catalog/store/id_list_json.hpp"
#include "catalog/store/object_file_figures.hpp"
#include "catalog/store/producer_counts.hpp"
#include "catalog/testing/library_test.hpp"
#include "core/contract.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

using testing::LibraryFixture;

// Writes bytes as the digits of an SQL blob literal, two per byte with the high half first: the
// bytes C3 A9 become C3A9. Tests wrap the result in CAST(X'...' AS TEXT) to store names that
// quoted SQL text could not carry, such as one with a NUL byte.
std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : bytes) {
    // The cast comes before the shift because char may be signed: the byte FF would otherwise be
    // -1, and shifting it would give a negative index into the digits.
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

// The texts of a list passed through as its written text.
std::vector<std::string> texts_of(const TextListJson& list) {
  auto texts = read_value<std::vector<std::string>>(Json::parse(list.text));
  // A text that is not an array of strings fails the test here, so a caller that expects an empty
  // list also learns that the query handed out readable JSON. The check does not stop the
  // function, since googletest's ASSERT macros cannot be used where a value is returned.
  EXPECT_TRUE(texts) << list.text;
  return texts.value_or(std::vector<std::string>{});
}

// Keeps the order of the rows, so comparing the result with a list of names checks at once which
// producers are listed and how they are sorted.
std::vector<std::string> names_of(const std::vector<FilteredProducerSummary>& summaries) {
  std::vector<std::string> names;
  names.reserve(summaries.size());
  for (const auto& summary : summaries) names.push_back(summary.name);
  return names;
}

// Returns a reference into the given vector, so the vector must outlive it. Names are compared
// byte for byte. An absent name throws, which ends the calling test as failed instead of letting
// it read a row that is not there.
const FilteredProducerSummary& find(const std::vector<FilteredProducerSummary>& summaries,
                                    std::string_view name) {
  for (const auto& summary : summaries) {
    if (summary.name == name) return summary;
  }
  throw std::runtime_error("no producer " + std::string(name));
}

using ProducerListQuery = testing::TestLibraryTest;

// The matching count leaves the hidden object out, 3 - 1 = 2, while the file count, synced count
// and size describe the whole producer. Alpha's 4 files and 167 bytes therefore include the hidden
// object's one file of 7 bytes.
TEST_F(ProducerListQuery, UnfilteredListsWholeFiguresOfVisibleProducers) {
  auto list = query_all_producers(db(), false, std::nullopt);
  ASSERT_TRUE(list) << list.error();
  // Latest library addition first, a producer without one last; the hidden producer is left out.
  EXPECT_EQ(names_of(*list), (std::vector<std::string>{"beta", "Alpha", "delta"}));
  const auto& alpha = find(*list, "Alpha");
  EXPECT_EQ(alpha.matching_object_count, 2);  // the hidden object does not match
  EXPECT_EQ(alpha.total_object_count, 3);
  EXPECT_EQ(alpha.downloadable_count, 4);
  EXPECT_EQ(alpha.synced_count, 2);
  EXPECT_EQ(alpha.total_size, 167);
  EXPECT_EQ(texts_of(alpha.thumbnail_urls).size(), 2u);
  EXPECT_EQ(texts_of(alpha.tags).size(), 4u);
  EXPECT_EQ(alpha.latest_updated_at, "2024-02-01T00:00:00Z");
  EXPECT_FALSE(alpha.hidden);
  // A NULL date in the summary must arrive as no value, not as an empty text.
  EXPECT_EQ(find(*list, "delta").latest_updated_at, std::nullopt);
}

// With hidden ones shown, the matching count is the plain object count, so Alpha goes from 2 to 3,
// and the condition on the summary's hidden flag is dropped, which lets Gamma in.
TEST_F(ProducerListQuery, ShowHiddenListsHiddenProducersAndCountsHiddenObjects) {
  auto list = query_all_producers(db(), true, std::nullopt);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(names_of(*list), (std::vector<std::string>{"Gamma", "beta", "Alpha", "delta"}));
  EXPECT_TRUE(find(*list, "Gamma").hidden);
  EXPECT_EQ(find(*list, "Alpha").matching_object_count, 3);
}

// Object 10 is beta's only one. Once it is hidden, beta's matching count is 1 - 1 = 0 and the
// listing's condition that the count be above 0 drops the row, although beta itself is not hidden.
// With hidden objects shown the count is 1 again.
TEST_F(ProducerListQuery, AProducerWhoseEveryObjectIsHiddenIsListedOnlyWithHiddenShown) {
  ASSERT_TRUE(fixture_->hide_object(10));
  auto visible = query_all_producers(db(), false, std::nullopt);
  ASSERT_TRUE(visible) << visible.error();
  EXPECT_EQ(names_of(*visible), (std::vector<std::string>{"Alpha", "delta"}));
  auto all = query_all_producers(db(), true, std::nullopt);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(names_of(*all), (std::vector<std::string>{"Gamma", "beta", "Alpha", "delta"}));
  EXPECT_EQ(find(*all, "beta").matching_object_count, 1);
}

TEST_F(ProducerListQuery, EverySortKey) {
  struct Case {
    std::optional<std::string> sort;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      // Most objects first, ties by name without case.
      {"packs", {"Alpha", "beta", "delta"}},
      {"name-asc", {"Alpha", "beta", "delta"}},
      {"name-desc", {"delta", "beta", "Alpha"}},
      // Latest file update first; delta has none and goes last.
      {"recently-updated", {"Alpha", "beta", "delta"}},
      {"recently-added", {"beta", "Alpha", "delta"}},
      {std::nullopt, {"beta", "Alpha", "delta"}},
      // Keys are compared exactly: anything else is the default order.
      {"Packs", {"beta", "Alpha", "delta"}},
      {"packs ", {"beta", "Alpha", "delta"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sort.value_or("(none)"));
    auto list = query_all_producers(db(), false, c.sort);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(names_of(*list), c.names);
    // The same names are expected from the filtered query because the sort keys are read from the
    // producer summary, not from the matching objects. The four ids leave out Alpha's hidden
    // object and Gamma's, neither of which the unfiltered list counts here.
    auto filtered = query_matching_producers(db(), std::vector<std::int64_t>{1, 2, 10, 30}, false, c.sort);
    ASSERT_TRUE(filtered) << filtered.error();
    EXPECT_EQ(names_of(*filtered), c.names);
  }
}

// Guards the in-memory sort against drifting from SQLite's own ORDER BY. Any change to how rows
// are compared in one place has to be made in the other as well.
TEST_F(ProducerListQuery, RowsComeInTheOrderOfTheSortKeysWhateverTheStoredValues) {
  // Equal counts and dates (ties go by name without case), missing dates, bytes beyond ASCII, and
  // a value of another type than text, which SQLite orders before every text.
  struct Case {
    const char* name;
    const char* update;
  };
  // The cases with text or NULL dates are sorted in memory. There the bytes must compare as
  // unsigned: 'é' starts with C3, so it ranks above 'z' (7A), which ranks above 'Z' (5A). The blob
  // in the last case is a type the in-memory sort declines, so for the library date the rows are
  // read a second time with the ORDER BY clause in the statement.
  const Case cases[] = {
      {"ties",
       "UPDATE producer_summaries SET object_count = 2, latest_updated_at = '2024', "
       "latest_library_added_at = '2024'"},
      {"missing dates",
       "UPDATE producer_summaries SET latest_updated_at = CASE WHEN producer IN ('beta', "
       "'Gamma') THEN NULL ELSE latest_updated_at END, latest_library_added_at = NULL "
       "WHERE producer <> 'Alpha'"},
      {"bytes beyond ASCII",
       "UPDATE producer_summaries SET latest_updated_at = CASE producer WHEN 'beta' "
       "THEN 'é' WHEN 'delta' THEN 'z' ELSE 'Z' END, latest_library_added_at = CASE "
       "producer WHEN 'Alpha' THEN 'é' ELSE 'e' END"},
      {"a blob among the dates",
       "UPDATE producer_summaries SET latest_library_added_at = CASE producer WHEN "
       "'beta' THEN X'7A' WHEN 'delta' THEN 5 ELSE latest_library_added_at END"},
  };
  // No key at all stands for the order by latest library addition, which is also what an unknown
  // key gets.
  const std::optional<std::string> sorts[] = {"packs", "name-asc", "name-desc", "recently-updated",
                                              std::nullopt};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fixture_->execute("SAVEPOINT sort_values"));
    ASSERT_TRUE(fixture_->execute(c.update)) << c.update;
    for (const auto& sort : sorts) {
      SCOPED_TRACE(sort.value_or("(none)"));
      // The reference order comes from a bare statement that uses the same ORDER BY clause and the
      // same table aliases, ps and po, which that clause names. DISTINCT gives one row per
      // producer, and hidden producers stay in, which is why the list below is asked for with
      // hidden ones shown.
      auto expected = db().prepare(
          "SELECT ps.producer FROM producer_summaries ps\n"
          "JOIN (SELECT DISTINCT producer FROM producer_objects) po ON po.producer = ps.producer\n" +
          std::string(producer_order_by(sort)));
      ASSERT_TRUE(expected) << expected.error();
      std::vector<std::string> names;
      while (expected->step().value_or(false)) names.push_back(expected->column_text(0).value_or(""));
      auto list = query_all_producers(db(), true, sort);
      ASSERT_TRUE(list) << list.error();
      EXPECT_EQ(names_of(*list), names);
      auto filtered =
          query_matching_producers(db(), std::vector<std::int64_t>{1, 2, 3, 10, 20, 30}, true, sort);
      ASSERT_TRUE(filtered) << filtered.error();
      // Taking one name out leaves the others in their relative order, so the same reference
      // serves the filtered list.
      std::erase(names, "Gamma");  // a hidden producer is never among the matching ones
      EXPECT_EQ(names_of(*filtered), names);
    }
    // ROLLBACK TO undoes the edits but leaves the savepoint open; the RELEASE after it closes it.
    // Without the RELEASE, each round would open another savepoint of the same name inside the
    // last one.
    ASSERT_TRUE(fixture_->execute("ROLLBACK TO sort_values"));
    ASSERT_TRUE(fixture_->execute("RELEASE sort_values"));
  }
}

TEST_F(ProducerListQuery, NamesAlikeWithoutCaseUpToANulByteTieAsSQLiteComparesThem) {
  // NOCASE compares no further than a NUL byte: these two names tie and keep the order in which
  // the statement lists them (by their bytes), though they differ after it.
  const std::string upper("A\0z", 3);
  // The length is passed because a string built from the bare literal would end at the NUL byte,
  // leaving just the first letter.
  const std::string lower("a\0b", 3);
  for (const auto& [from, to] : {std::pair{"Alpha", upper}, std::pair{"beta", lower}}) {
    for (const char* table : {"producer_objects", "producer_summaries"}) {
      // The name goes in as hex, since SQLite stops reading a statement at a NUL byte. Objects and
      // summaries are renamed alike because the listing joins them by producer; synced files keep
      // the old names, as this test looks at names and order only.
      ASSERT_TRUE(fixture_->execute(std::string("UPDATE ") + table + " SET producer = CAST(X'" + hex_of(to) +
                                    "' AS TEXT) WHERE producer = '" + from + "'"));
    }
  }
  struct Case {
    const char* sort;
    std::vector<std::string> names;
  };
  // In the descending order the two tied names are not swapped. Negating a comparison of 0 leaves
  // it 0, and the stable sort then keeps the order of the rows as read: 41 ('A') comes before 61
  // ('a') in both cases.
  const Case cases[] = {{"name-asc", {upper, lower, "delta"}}, {"name-desc", {"delta", upper, lower}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sort);
    // Both listings have to deliver tied rows in the same order, the one reading the kept counts
    // as well as the one that counts the rows.
    for (const ProducerCounts counts : {ProducerCounts::kept, ProducerCounts::counted}) {
      auto list = query_all_producers_by(db(), false, c.sort, counts);
      ASSERT_TRUE(list) << list.error();
      EXPECT_EQ(names_of(*list), c.names);
    }
  }
}

// Of the four candidates, object 3 is hidden and object 20 belongs to a hidden producer. For Alpha
// this leaves object 1 with 2 files of 150 bytes, one of them synced, while the total of 3 objects
// still comes from the summary.
TEST_F(ProducerListQuery, FilteredCountsOnlyMatchingObjects) {
  const std::vector<std::int64_t> candidates = {1, 3, 10, 20};
  auto list = query_matching_producers(db(), candidates, false, "name-asc");
  ASSERT_TRUE(list) << list.error();
  // Gamma's object matches, but a hidden producer is never listed here.
  EXPECT_EQ(names_of(*list), (std::vector<std::string>{"Alpha", "beta"}));
  const auto& alpha = find(*list, "Alpha");
  EXPECT_EQ(alpha.matching_object_count, 1);
  EXPECT_EQ(alpha.total_object_count, 3);
  EXPECT_EQ(alpha.downloadable_count, 2);
  EXPECT_EQ(alpha.synced_count, 1);
  EXPECT_EQ(alpha.total_size, 150);
  // Card decorations still describe the whole producer.
  EXPECT_EQ(texts_of(alpha.tags).size(), 4u);
  EXPECT_EQ(alpha.latest_updated_at, "2024-02-01T00:00:00Z");

  // Now object 3 counts as well and adds one synced file of 7 bytes: 2 + 1 = 3 files, 1 + 1 = 2
  // synced and 150 + 7 = 157 bytes. Gamma stays out, because this query filters on the producer's
  // hidden flag whatever the argument says.
  auto with_hidden = query_matching_producers(db(), candidates, true, "name-asc");
  ASSERT_TRUE(with_hidden) << with_hidden.error();
  EXPECT_EQ(names_of(*with_hidden), (std::vector<std::string>{"Alpha", "beta"}));
  const auto& alpha_all = find(*with_hidden, "Alpha");
  EXPECT_EQ(alpha_all.matching_object_count, 2);
  EXPECT_EQ(alpha_all.downloadable_count, 3);
  EXPECT_EQ(alpha_all.synced_count, 2);
  EXPECT_EQ(alpha_all.total_size, 157);
}

TEST_F(ProducerListQuery, PacksOrdersByAllObjectsNotMatchingOnes) {
  auto list = query_matching_producers(db(), std::vector<std::int64_t>{2, 10}, false, "packs");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(names_of(*list), (std::vector<std::string>{"Alpha", "beta"}));
}

TEST_F(ProducerListQuery, FilteredEdgeCases) {
  // Nothing matches: no statement, no producer.
  auto none = query_matching_producers(db(), std::vector<std::int64_t>{}, false, std::nullopt);
  // An empty candidate list is a successful empty answer, not an error and not a request for the
  // whole list.
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  // Only hidden objects or objects of hidden producers: nothing listed.
  auto hidden_only = query_matching_producers(db(), std::vector<std::int64_t>{3, 20}, false, std::nullopt);
  // The two ids drop out at different places: object 3 by its own hidden flag while matching
  // objects are gathered, object 20 by the hidden flag of its producer's summary.
  ASSERT_TRUE(hidden_only) << hidden_only.error();
  EXPECT_TRUE(hidden_only->empty());
  // Ids that no object has are ignored.
  auto unknown = query_matching_producers(db(), std::vector<std::int64_t>{999, 10}, false, std::nullopt);
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_EQ(names_of(*unknown), (std::vector<std::string>{"beta"}));
  // A file without size counts 0.
  auto sizeless = query_matching_producers(db(), std::vector<std::int64_t>{30}, false, std::nullopt);
  ASSERT_TRUE(sizeless) << sizeless.error();
  ASSERT_EQ(sizeless->size(), 1u);
  EXPECT_EQ(sizeless->front().total_size, 0);
  // The file without a size is still counted as a file; only its part of the size sum is 0.
  EXPECT_EQ(sizeless->front().downloadable_count, 1);
}

TEST_F(ProducerListQuery, CandidateListsBeyondTheParameterLimitWork) {
  // The ids travel as one JSON array, so a list longer than SQLite's 32766 parameters is fine.
  std::vector<std::int64_t> candidates;
  // 40,000 ids that no object has, followed by one that exists. Because the real id stands last,
  // finding beta also shows that the list is read to its end.
  for (std::int64_t id = 100000; id < 140000; ++id) candidates.push_back(id);
  candidates.push_back(10);
  auto list = query_matching_producers(db(), candidates, false, std::nullopt);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(names_of(*list), (std::vector<std::string>{"beta"}));
}

TEST_F(ProducerListQuery, ProducerWithoutSummaryIsNotListed) {
  // The new object gives Orphan a count above 0, but the listing joins the counts to the summaries
  // with an inner join, so a producer that has no summary row yields no card.
  ASSERT_TRUE(fixture_->execute(
      "INSERT INTO producer_objects (numeric_id, producer, object_name) VALUES (40, 'Orphan', 'x')"));
  auto list = query_all_producers(db(), true, std::nullopt);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(names_of(*list), (std::vector<std::string>{"Gamma", "beta", "Alpha", "delta"}));
}

TEST_F(ProducerListQuery, StoredListsThatAreNotFlatStringArraysBecomeEmpty) {
  struct Case {
    const char* why;
    const char* stored;
    std::vector<std::string> tags;
  };
  // A list is taken whole or not at all: one number among the strings or one trailing comma makes
  // it empty, with no attempt to keep the readable part. In the second case the escaped and the
  // plain é must decode to the same string.
  const std::vector<Case> cases = {
      {"plain strings", R"(["a","","b c"])", {"a", "", "b c"}},
      {"escapes and non-ASCII", R"([" a\"b ","\u00e9","é"])", {" a\"b ", "\u00e9", "é"}},
      {"trailing comma", R"(["a",])", {}},
      {"missing comma", R"(["a""b"])", {}},
      {"unterminated", R"(["a])", {}},
      {"empty array", "[]", {}},
      {"object", R"({"a":1})", {}},
      {"mixed", R"(["x",3])", {}},
      {"nested", R"(["x",["y"]])", {}},
      {"bare string", R"("x")", {}},
      {"trailing text", R"(["x"] y)", {}},
      {"not json", "[x", {}},
      {"invalid utf-8", "[\"\xff\"]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // No savepoint is needed here, since each case overwrites the tags the last one stored. The
    // text is bound as a parameter, so its quotes and invalid bytes reach the column unchanged.
    auto statement = db().prepare("UPDATE producer_summaries SET tags = ?1 WHERE producer = 'beta'");
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->bind(1, std::string_view(c.stored)));
    ASSERT_TRUE(statement->run());
    auto list = query_all_producers(db(), false, std::nullopt);
    // A bad list must not fail the query or lose the row; it affects just that one field of the
    // card.
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(texts_of(find(*list, "beta").tags), c.tags);
  }
}

// Writes all ten fields of each summary on a line of its own, in the order of the rows, so two
// equal texts mean equal answers including their order. Thumbnails and tags go in as the text they
// are passed on with, unparsed, and a missing date is written as a dash.
std::string figures_of(const std::vector<FilteredProducerSummary>& summaries) {
  std::string text;
  for (const auto& s : summaries) {
    text += s.name + " " + std::to_string(s.matching_object_count) + " " +
            std::to_string(s.total_object_count) + " " + std::to_string(s.downloadable_count) + " " +
            std::to_string(s.synced_count) + " " + std::to_string(s.total_size) + " " +
            s.thumbnail_urls.text + " " + s.tags.text + " " + s.latest_updated_at.value_or("-") + " " +
            (s.hidden ? "hidden" : "shown") + "\n";
  }
  return text;
}

TEST_F(ProducerListQuery, SummaryFiguresEqualTheDocumentsWhenEveryFileMatches) {
  // A synced file that is no file of the library must count the same on both paths.
  ASSERT_TRUE(
      fixture_->execute("INSERT INTO synced_files (object_id, producer, file_name, path, size) "
                        "VALUES ('nowhere', 'Alpha', 'ghost.zip', '/x/ghost.zip', 1)"));
  // Reads the ids from the table instead of listing them, so that the set holds every object there
  // is, which the coverage check below depends on.
  auto ids_statement = db().prepare("SELECT numeric_id FROM producer_objects ORDER BY numeric_id");
  ASSERT_TRUE(ids_statement);
  std::vector<std::int64_t> every_object;
  while (true) {
    auto row = ids_statement->step();
    ASSERT_TRUE(row) << row.error();
    if (!*row) break;
    every_object.push_back(ids_statement->column_int64(0));
  }
  // Indexing the first two ids for the partial set is valid only when they exist, hence a check
  // that stops the test.
  ASSERT_GE(every_object.size(), 4u);
  const std::string all_ids = id_list_json(every_object);
  const std::vector<std::int64_t> some = {every_object[0], every_object[1]};

  // Only a candidate set holding every file's object takes the summaries.
  auto covered = matching_objects_hold_every_file(db(), every_object, true);
  ASSERT_TRUE(covered) << covered.error();
  EXPECT_TRUE(*covered);
  auto without_hidden = matching_objects_hold_every_file(db(), every_object, false);
  ASSERT_TRUE(without_hidden) << without_hidden.error();
  EXPECT_FALSE(*without_hidden);  // the hidden object's files are outside
  auto partial = matching_objects_hold_every_file(db(), some, true);
  ASSERT_TRUE(partial) << partial.error();
  EXPECT_FALSE(*partial);

  for (const std::optional<std::string>& sort :
       {std::optional<std::string>{}, std::optional<std::string>{"packs"},
        std::optional<std::string>{"name-desc"}}) {
    for (bool show_hidden : {false, true}) {
      SCOPED_TRACE(sort.value_or("default") + (show_hidden ? " show hidden" : ""));
      // The documents are the reference, because their figures are added up from the matching
      // files themselves and hold for any set of candidates.
      auto from_documents =
          query_matching_producers_by(db(), all_ids, show_hidden, sort, MatchingFileFigures::from_documents);
      auto from_summaries =
          query_matching_producers_by(db(), all_ids, show_hidden, sort, MatchingFileFigures::from_summaries);
      ASSERT_TRUE(from_documents) << from_documents.error();
      ASSERT_TRUE(from_summaries) << from_summaries.error();
      // The summaries may be compared only when hidden objects count, for only then does every
      // file belong to a matching object. Without them the summary of Alpha would still say 4
      // files, where the matching objects have 3.
      if (show_hidden) {
        EXPECT_EQ(figures_of(*from_summaries), figures_of(*from_documents));
      }
      // This call chooses for itself by the coverage: the summaries when hidden objects count, the
      // file pass when they do not. Unlike the forced choice above, it must therefore equal the
      // documents in both rounds.
      auto chosen = query_matching_producers(db(), every_object, show_hidden, sort);
      ASSERT_TRUE(chosen) << chosen.error();
      EXPECT_EQ(figures_of(*chosen), figures_of(*from_documents));
      // Two empty answers would compare equal as well; this makes sure that there was something to
      // compare.
      EXPECT_FALSE(from_documents->empty());
    }
  }
}

// The answer as text, or the error it fails with.
std::string answer_of(const Result<std::vector<FilteredProducerSummary>>& list) {
  // An error becomes part of the text, so comparing two answers also demands that both ways fail
  // in the same cases and with the same message.
  return list ? figures_of(*list) : "error: " + list.error();
}

// The candidates reach the figures as a JSON array; one not written as the id lists are (spaces,
// numbers of another form, ids twice or out of order) must answer as the statement reads it.
TEST_F(ProducerListQuery, TheFilePassReadsTheCandidatesAsTheStatementDoes) {
  // No expected answers are listed, because the rule is agreement and not a particular result. The
  // lists include duplicates, numbers in other notations (1e1 is 10, beta's object), the largest
  // 64-bit integer and the one after it, and texts that break the JSON grammar. For those last
  // ones, whatever the statement does, an error included, the file pass has to do too.
  const char* const id_lists[] = {
      "[10,2,1,2]",
      "[]",
      "[ 1, 10 ]",
      "[1.0,10]",
      "[\"1\",10]",
      "[1e1]",
      "[-1,9223372036854775807,10]",
      "[9223372036854775808,10]",
      "[01,10]",
      "[1,,10]",
      "[1,10,]",
      "[1 10]",
      "1,10",
      "[+1,10]",
  };
  for (const char* ids : id_lists) {
    for (bool show_hidden : {false, true}) {
      SCOPED_TRACE(std::string(ids) + (show_hidden ? " show hidden" : ""));
      EXPECT_EQ(answer_of(query_matching_producers_by(db(), ids, show_hidden, std::nullopt,
                                                      MatchingFileFigures::from_file_pass)),
                answer_of(query_matching_producers_by(db(), ids, show_hidden, std::nullopt,
                                                      MatchingFileFigures::from_documents)));
    }
  }
}

// Whether the figures kept per object can answer for every object: no two file rows share an
// object id and file name, and every file's size and names are of the kinds the kept sums add up.
bool kept_figures_answer(const CatalogConnection& connection) {
  auto statement = connection.prepare(
      "SELECT (SELECT shared_rows FROM file_key_sharing) = 0 AND "
      "NOT EXISTS (SELECT 1 FROM object_file_figures WHERE odd_files <> 0)");
  EXPECT_TRUE(statement) << statement.error();
  // The expectation above records a failure but lets the function go on, so it has to leave before
  // a statement that was not prepared is used. The test is then failed whichever value is
  // returned.
  if (!statement) return false;
  auto row = statement->step();
  EXPECT_TRUE(row && *row);
  return statement->column_int64(0) != 0;
}

// A file of object `numeric_id` as the index writer writes it, its size given with the row or,
// where `size` is empty, left to the catalog to read out of the document.
std::string insert_file(int numeric_id, std::string_view producer, std::string_view file_name,
                        std::string_view size) {
  // The object id is the number written as text, so the file belongs to the fixture's object of
  // that number. Names are pasted between single quotes without escaping and must not contain one.
  const std::string id = std::to_string(numeric_id);
  // A size of 3 gives the document {"size":3} and a size_value of 3. An empty size gives
  // {"size":77} and leaves size_value out of the statement altogether, so that the value has to
  // come from the document.
  const std::string document = "'{\"size\":" + std::string(size.empty() ? "77" : size) + "}'";
  return "INSERT INTO downloadables (numeric_object_id, object_id, producer, pack, file_name, payload" +
         std::string(size.empty() ? "" : ", size_value") + ") VALUES (" + id + ", '" + id + "', '" +
         std::string(producer) + "', 'Pack', '" + std::string(file_name) + "', " + document +
         (size.empty() ? "" : ", " + std::string(size)) + ")";
}

// A second call with the same object id and file name does not add a row but changes the producer
// and path of the existing one. Recording c.zip of object 2 first for Alpha and then for beta
// therefore exercises an insert and then an update, and whatever counts synced files has to move
// one from Alpha to beta.
std::string insert_synced(std::string_view object_id, std::string_view producer, std::string_view file_name) {
  return "INSERT INTO synced_files (object_id, producer, file_name, path) VALUES ('" +
         std::string(object_id) + "', '" + std::string(producer) + "', '" + std::string(file_name) +
         "', '/x/" + std::string(file_name) +
         "') ON CONFLICT (object_id, file_name) DO UPDATE SET producer = excluded.producer, path = "
         "excluded.path";
}

TEST_F(ProducerListQuery, TheFilePassAnswersAsTheStatementWhateverTheStoredRows) {
  struct Case {
    const char* why;
    std::vector<std::string> updates;
    // Whether the figures kept per object answer afterwards, rather than the files.
    bool kept = true;
  };
  const std::string odd_name = "Al\"ph\\a \xc3\xa9";
  // The byte FF occurs in no valid UTF-8 text, so this name cannot pass through anything that
  // insists on valid text.
  const std::string broken_name = "Al\xff";
  // Renames Alpha in all four tables together. The rows are joined by the producer's bytes, so a
  // table left out would cut the objects, summary, files and synced files apart and test something
  // else.
  auto rename_alpha = [](const std::string& name) {
    std::vector<std::string> updates;
    for (const char* table : {"producer_objects", "producer_summaries", "downloadables", "synced_files"}) {
      updates.push_back(std::string("UPDATE ") + table + " SET producer = CAST(X'" + hex_of(name) +
                        "' AS TEXT) WHERE producer = 'Alpha'");
    }
    return updates;
  };
  // Cases marked false end with rows that the kept figures cannot stand for: two files with one
  // object id and file name, keys of another type, or sizes that do not add up as integers. Where
  // rows pass through such a state and come back, the kept figures must be usable again, so these
  // cases keep the default. With two sizes of 9223372036854775807 the sum leaves the 64-bit range,
  // and both ways have to treat that alike.
  const std::vector<Case> cases = {
      {"the library as written", {}},
      {"a file filed under another producer than its object",
       {"UPDATE downloadables SET producer = 'beta' WHERE file_name = 'b.zip'"}},
      {"a synced file filed under another producer than its file",
       {"UPDATE synced_files SET producer = 'beta' WHERE file_name = 'a.zip'"}},
      {"a synced file whose producer is a blob",
       {"UPDATE synced_files SET producer = CAST('Alpha' AS BLOB) WHERE file_name = 'a.zip'"}},
      {"files of two objects with one object id and file name, synced once",
       {"INSERT INTO downloadables (numeric_object_id, object_id, producer, pack, file_name, payload) "
        "VALUES (10, '1', 'beta', 'Lairs', 'a.zip', '{\"size\":3}')"},
       false},
      {"two files of one object with one file name, synced once",
       {insert_file(1, "Alpha", "a.zip", "3")},
       false},
      {"a file that shared its object id and file name with another, then no longer",
       {insert_file(1, "beta", "a.zip", "3"), insert_file(1, "Alpha", "a.zip", "4"),
        "UPDATE downloadables SET file_name = 'a2.zip' WHERE size_value = 3",
        "DELETE FROM downloadables WHERE size_value = 4"}},
      {"two files of an object that swap their names in one statement",
       {"UPDATE downloadables SET file_name = CASE file_name WHEN 'a.zip' THEN 'b.zip' ELSE 'a.zip' END "
        "WHERE object_id = '1'"}},
      {"the files of an object written again, one size given and one read from its document",
       {"DELETE FROM downloadables WHERE object_id = '1'", insert_file(1, "Alpha", "a.zip", "120"),
        insert_file(1, "Alpha", "b.zip", ""), insert_file(1, "beta", "n.zip", "1")}},
      {"a file moved to another object and producer, its synced file after it",
       {"UPDATE downloadables SET numeric_object_id = 10, object_id = '10', producer = 'beta' "
        "WHERE file_name = 'a.zip'",
        "UPDATE synced_files SET object_id = '10' WHERE file_name = 'a.zip'"}},
      {"a file renumbered to an object that is not there, and its row's number changed",
       {"UPDATE downloadables SET numeric_object_id = 999 WHERE file_name = 'b.zip'",
        "UPDATE downloadables SET ordinal = ordinal + 1000"}},
      {"sizes that change their kind and come back to integers",
       {"UPDATE downloadables SET size_value = 12.0 WHERE file_name = 'a.zip'",
        "UPDATE downloadables SET size_value = 'big' WHERE file_name = 'b.zip'",
        "UPDATE downloadables SET size_value = 9223372036854775807 WHERE file_name = 'c.zip'",
        "UPDATE downloadables SET size_value = 12 WHERE file_name IN ('a.zip', 'b.zip', 'c.zip')",
        "UPDATE downloadables SET payload = json_set(payload, '$.size', 6) WHERE file_name = 'e.zip'"}},
      {"a size read anew from its document as a real",
       {"UPDATE downloadables SET payload = json_set(payload, '$.size', 6.0) WHERE file_name = 'e.zip'"},
       false},
      {"a file's producer written as a blob and then as text again",
       {"UPDATE downloadables SET producer = CAST(producer AS BLOB) WHERE file_name = 'a.zip'",
        "UPDATE downloadables SET producer = 'Alpha' WHERE file_name = 'a.zip'"}},
      {"synced files recorded, written again under another producer and forgotten",
       {insert_synced("2", "Alpha", "c.zip"), insert_synced("2", "beta", "c.zip"),
        insert_synced("1", "Alpha", "b.zip"), insert_synced("1", "Alpha", "b.zip"),
        "DELETE FROM synced_files WHERE file_name = 'd.zip'"}},
      {"a synced file recorded before its file and kept after the file went",
       {"DELETE FROM downloadables WHERE file_name = 'c.zip'", insert_synced("2", "Alpha", "c.zip"),
        insert_file(2, "Alpha", "c.zip", "10"), "DELETE FROM downloadables WHERE file_name = 'a.zip'"}},
      {"a synced file whose object id and file name change to those of another file",
       {"UPDATE synced_files SET object_id = '10', file_name = 'e.zip' WHERE file_name = 'a.zip'"}},
      {"every file and synced file gone", {"DELETE FROM synced_files", "DELETE FROM downloadables"}},
      {"a synced file of a matching object that is none of its files",
       {"INSERT INTO synced_files (object_id, producer, file_name, path) "
        "VALUES ('1', 'Alpha', 'other.zip', '/x/other.zip')"}},
      {"object ids with quotes, backslashes and bytes beyond ASCII",
       {"UPDATE downloadables SET object_id = 'a\"b\\c \xc3\xa9' WHERE numeric_object_id = 1",
        "UPDATE synced_files SET object_id = 'a\"b\\c \xc3\xa9' WHERE object_id = '1'"}},
      {"an object id with a control character",
       {"UPDATE downloadables SET object_id = '1' || char(1) WHERE numeric_object_id = 1",
        "UPDATE synced_files SET object_id = '1' || char(1) WHERE object_id = '1'"}},
      {"object ids stored as blobs",
       {"UPDATE downloadables SET object_id = CAST(object_id AS BLOB) WHERE numeric_object_id = 1",
        "UPDATE synced_files SET object_id = CAST(object_id AS BLOB) WHERE object_id = '1'"},
       false},
      {"a producer name with quotes, a backslash and bytes beyond ASCII", rename_alpha(odd_name)},
      {"a producer name that is not UTF-8", rename_alpha(broken_name)},
      {"a size stored as a number in text",
       {"UPDATE downloadables SET size_value = '12' WHERE file_name = 'a.zip'"},
       false},
      {"a size stored as other text",
       {"UPDATE downloadables SET size_value = 'big' WHERE file_name = 'a.zip'"},
       false},
      {"sizes beyond 64 bits",
       {"UPDATE downloadables SET size_value = 9223372036854775807 WHERE file_name IN ('a.zip', 'b.zip')"},
       false},
      {"no index of the synced files' producers", {"DROP INDEX idx_synced_files_object_file_producer"}},
      // The cards are ordered by a key and then the name without case: two names that differ
      // only in case, with the same key, come in the order the statement lists them.
      {"two producers whose names differ only in case, alike in every sort key",
       {"UPDATE producer_objects SET producer = 'ALPHA' WHERE producer = 'beta'",
        "UPDATE producer_summaries SET producer = 'ALPHA' WHERE producer = 'beta'",
        "UPDATE downloadables SET producer = 'ALPHA' WHERE producer = 'beta'",
        "UPDATE synced_files SET producer = 'ALPHA' WHERE producer = 'beta'",
        R"(UPDATE producer_summaries SET (object_count, latest_updated_at, latest_library_added_at) =
             (SELECT object_count, latest_updated_at, latest_library_added_at FROM producer_summaries
              WHERE producer = 'Alpha') WHERE producer = 'ALPHA')"}},
  };
  // Each object alone as well: figures kept wrong for one object can cancel out in a producer's sum.
  const std::vector<std::vector<std::int64_t>> candidate_sets = {
      {1, 2, 3, 10, 20, 30}, {1, 10}, {30, 2, 999, 1, 1}, {1}, {2}, {3}, {10}, {20}, {30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(fixture_->execute("SAVEPOINT stored_rows"));
    for (const auto& update : c.updates) ASSERT_TRUE(fixture_->execute(update)) << update;
    // The answers below should be equal whichever source they come from, so they cannot tell which
    // one was used. This check pins it down, so that a case meant for the kept figures does not
    // pass by quietly reading the files.
    EXPECT_EQ(kept_figures_answer(db()), c.kept);
    for (const auto& candidates : candidate_sets) {
      const std::string ids = id_list_json(candidates);
      for (bool show_hidden : {false, true}) {
        for (const std::optional<std::string>& sort :
             {std::optional<std::string>{}, std::optional<std::string>{"packs"}}) {
          SCOPED_TRACE(ids + (show_hidden ? " show hidden " : " ") + sort.value_or("default"));
          // Worked out anew for each combination, after the case's edits, so the reference always
          // describes the rows as they are now.
          const std::string expected = answer_of(
              query_matching_producers_by(db(), ids, show_hidden, sort, MatchingFileFigures::from_documents));
          EXPECT_EQ(answer_of(query_matching_producers_by(db(), ids, show_hidden, sort,
                                                          MatchingFileFigures::from_file_pass)),
                    expected);
          // Where every file matches, the answer comes from the producer summaries, which these
          // edits leave as they were.
          auto every_file = matching_objects_hold_every_file(db(), candidates, show_hidden);
          ASSERT_TRUE(every_file) << every_file.error();
          // With every file covered, the public query takes its figures from the summaries, which
          // no longer fit the edited files, so the comparison is left out there.
          if (!*every_file) {
            EXPECT_EQ(answer_of(query_matching_producers(db(), candidates, show_hidden, sort)), expected);
          }
        }
      }
    }
    // Undoes schema changes too: SQLite treats a dropped index like any other change in a
    // transaction, so it is back for the next case.
    ASSERT_TRUE(fixture_->execute("ROLLBACK TO stored_rows"));
    ASSERT_TRUE(fixture_->execute("RELEASE stored_rows"));
  }
}

// Whether every file belongs to a matching object, asked of SQLite in one statement: a file of
// any other object, or of none, answers no.
bool every_file_matches_by_statement(const CatalogConnection& connection,
                                     std::span<const std::int64_t> candidates, bool show_hidden) {
  // Looks for one file outside the visible candidates and negates the finding. A library without
  // files is therefore covered by any candidates, even by none, while an empty candidate list does
  // not cover a library that has files. The second parameter switches the condition on the hidden
  // flag off when it is 1.
  auto statement = connection.prepare(
      "SELECT NOT EXISTS (SELECT 1 FROM downloadables d WHERE d.numeric_object_id NOT IN ("
      "  SELECT po.numeric_id FROM producer_objects po"
      "  WHERE po.numeric_id IN (SELECT value FROM json_each(?1)) AND (po.hidden = 0 OR ?2)))");
  EXPECT_TRUE(statement) << statement.error();
  // Stops before the binds and the step, which need a prepared statement; the failure has already
  // been recorded.
  if (!statement) return false;
  EXPECT_TRUE(statement->bind(1, id_list_json(candidates)));
  EXPECT_TRUE(statement->bind(2, std::int64_t{show_hidden ? 1 : 0}));
  auto row = statement->step();
  EXPECT_TRUE(row && *row);
  return statement->column_int64(0) != 0;
}

// Each producer's name and one of its figures, a line each.
std::string figures_of(const Result<std::vector<FilteredProducerSummary>>& list,
                       std::int64_t FilteredProducerSummary::*figure) {
  // Overloads the function that writes whole summaries: a pointer to a member picks the one figure
  // to write, for tests in which the other figures are not under comparison. Errors are written as
  // in the whole answers, so failures compare too.
  if (!list) return "error: " + list.error();
  std::string text;
  for (const auto& s : *list) text += s.name + " " + std::to_string(s.*figure) + "\n";
  return text;
}

std::string object_counts_of(const Result<std::vector<FilteredProducerSummary>>& list) {
  return figures_of(list, &FilteredProducerSummary::matching_object_count);
}

TEST_F(ProducerListQuery, TheFileCoverageAnswersAsTheStatementWhateverTheStoredRows) {
  struct Case {
    const char* why;
    std::vector<std::string> updates;
  };
  // Takes an SQL expression, not a plain name, so that callers can build bytes with char() or
  // CAST. The files keep the old producer name, which does not matter here: coverage goes by the
  // number of the object a file belongs to.
  auto rename_alpha = [](const std::string& name_sql) {
    return std::vector<std::string>{
        "UPDATE producer_objects SET producer = " + name_sql + " WHERE producer = 'Alpha'",
        "UPDATE producer_summaries SET producer = " + name_sql + " WHERE producer = 'Alpha'"};
  };
  // Each expected answer is asked of SQLite after the edits, so a case needs none of its own. What
  // is tested is agreement on odd values as well: an object is hidden unless its flag equals 0, so
  // 'yes', 0.5 and -1 all hide it.
  const std::vector<Case> cases = {
      {"the library as written", {}},
      {"a producer name with quotes, a backslash and bytes beyond ASCII",
       rename_alpha("'Al\"ph\\a ' || char(233)")},
      {"a producer name that is not UTF-8", rename_alpha("CAST(X'416CFF' AS TEXT)")},
      {"a producer name with a control character", rename_alpha("'Al' || char(9) || 'pha'")},
      {"an object's producer stored as a blob",
       {"UPDATE producer_objects SET producer = CAST('beta' AS BLOB) WHERE numeric_id = 10"}},
      {"a file of an object that is not listed",
       {"INSERT INTO downloadables (numeric_object_id, object_id, producer, pack, file_name, payload) "
        "VALUES (99, '99', 'beta', 'Lairs', 'stray.zip', '{}')"}},
      {"a listed object gone while its file stays", {"DELETE FROM producer_objects WHERE numeric_id = 30"}},
      {"an object's files filed under two producers",
       {"UPDATE downloadables SET producer = 'beta' WHERE file_name = 'b.zip'",
        "INSERT INTO synced_files (object_id, producer, file_name, path) VALUES ('1', 'Zed', 'b.zip', "
        "'/x')"}},
      {"an object without files", {"DELETE FROM downloadables WHERE numeric_object_id = 30"}},
      {"no files at all", {"DELETE FROM downloadables"}},
      {"a file's object id stored as a number in text",
       {"UPDATE downloadables SET numeric_object_id = '30' WHERE file_name = 'g.zip'"}},
      {"a file's object id stored as other text",
       {"UPDATE downloadables SET numeric_object_id = '30 files' WHERE file_name = 'g.zip'"}},
      {"a file's object id stored as a fraction",
       {"UPDATE downloadables SET numeric_object_id = 30.5 WHERE file_name = 'g.zip'"}},
      {"a file's object id stored as a blob",
       {"UPDATE downloadables SET numeric_object_id = CAST('30' AS BLOB) WHERE file_name = 'g.zip'"}},
      {"a file's object id beyond every listed one",
       {"UPDATE downloadables SET numeric_object_id = 9223372036854775807 WHERE file_name = 'g.zip'"}},
      {"objects hidden by values other than 1",
       {"UPDATE producer_objects SET hidden = 'yes' WHERE numeric_id = 10",
        "UPDATE producer_objects SET hidden = 0.5 WHERE numeric_id = 20",
        "UPDATE producer_objects SET hidden = -1 WHERE numeric_id = 30"}},
      {"a hidden object shown again by a zero in text",
       {"UPDATE producer_objects SET hidden = '0' WHERE numeric_id = 3"}},
      {"no indexes of the objects' hidden flags or of the files' objects",
       {"DROP INDEX idx_producer_objects_hidden", "DROP INDEX idx_producer_objects_producer",
        "DROP INDEX idx_downloadables_numeric_object_id", "DROP INDEX idx_downloadables_matching_files"}},
  };
  // The sets are the whole library, the same ids reversed with one twice, the library without the
  // hidden object 3, with an id that has no object, without delta's object 30, two small sets and
  // the empty one. Doubled and unknown ids must not be mistaken for coverage.
  const std::vector<std::vector<std::int64_t>> candidate_sets = {{1, 2, 3, 10, 20, 30},
                                                                 {30, 20, 10, 3, 2, 1, 1},
                                                                 {1, 2, 10, 20, 30},
                                                                 {1, 2, 3, 10, 20, 30, 99},
                                                                 {1, 2, 3, 10, 20},
                                                                 {1},
                                                                 {2, 3},
                                                                 {}};
  int covered = 0;
  int not_covered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(fixture_->execute("SAVEPOINT stored_rows"));
    for (const auto& update : c.updates) ASSERT_TRUE(fixture_->execute(update)) << update;
    // With each object's kept file figures and, as in a catalog no writer opened since they were
    // kept, without them.
    for (const bool figures_kept : {true, false}) {
      SCOPED_TRACE(figures_kept ? "figures kept" : "no figures kept");
      if (!figures_kept) {
        // Dropped only after the case's edits and after the round that uses the table, since it
        // does not come back before the rollback. The coverage then has to be found without the
        // figures kept per object.
        ASSERT_TRUE(fixture_->execute("DROP TABLE object_file_figures"));
      }
      for (const auto& candidates : candidate_sets) {
        for (bool show_hidden : {false, true}) {
          SCOPED_TRACE(id_list_json(candidates) + (show_hidden ? " show hidden" : ""));
          const bool expected = every_file_matches_by_statement(db(), candidates, show_hidden);
          auto answer = matching_objects_hold_every_file(db(), candidates, show_hidden);
          ASSERT_TRUE(answer) << answer.error();
          EXPECT_EQ(*answer, expected);
          // Counts how often each answer was expected. The totals are checked after the last case,
          // so that a later change to the cases cannot leave this test with one answer only.
          ++(expected ? covered : not_covered);
          // Where every file matches, the producers and their counts of matching objects are
          // those the statement finds from the ids.
          if (expected && !candidates.empty()) {
            // The first call may use the counts that the coverage check gathered along the way,
            // while the second finds the matching objects from the ids with COUNT(DISTINCT). An id
            // given twice must still count its object once in both.
            EXPECT_EQ(object_counts_of(query_matching_producers(db(), candidates, show_hidden, std::nullopt)),
                      object_counts_of(query_matching_producers_by(db(), id_list_json(candidates),
                                                                   show_hidden, std::nullopt,
                                                                   MatchingFileFigures::from_summaries)));
          }
        }
      }
    }
    // Besides the rows this restores the dropped table and indexes, so the next case again starts
    // with the figures kept.
    ASSERT_TRUE(fixture_->execute("ROLLBACK TO stored_rows"));
    ASSERT_TRUE(fixture_->execute("RELEASE stored_rows"));
  }
  // Both answers come up often enough to tell a check that always says one of them.
  EXPECT_GT(covered, 20);
  EXPECT_GT(not_covered, 20);
}

// Limited to the synced counts because the edits in the test below change files without touching
// the producer summaries, so the file counts and sizes taken from those would differ from the
// documents for good reason.
std::string synced_counts_of(const Result<std::vector<FilteredProducerSummary>>& list) {
  return figures_of(list, &FilteredProducerSummary::synced_count);
}

TEST_F(ProducerListQuery, WhereEveryFileMatchesTheSyncedCountsAreThoseOfTheFilesWhateverTheStoredRows) {
  struct Case {
    const char* why;
    std::vector<std::string> updates;
  };
  // The arguments are SQL expressions and bring their own quotes: '1' with its quotes is the text
  // that object ids are stored as.
  auto synced = [](const std::string& object_id, const std::string& producer, const std::string& file_name) {
    return "INSERT INTO synced_files (object_id, producer, file_name, path) VALUES (" + object_id + ", " +
           producer + ", " + file_name + ", '/x')";
  };
  // Where each producer's count is not kept, it is all its synced files less those that are no
  // file. In the second case Alpha has a.zip and d.zip plus two strays, 4 - 2 = 2, and beta has
  // two strays, 2 - 2 = 0. 'E.zip' and 'e.zip ' are strays although beta has an e.zip, as letter
  // case and trailing blanks count in a key.
  const std::vector<Case> cases = {
      {"the library as written", {}},
      {"synced files of no object or of no file of their object",
       {synced("'nowhere'", "'Alpha'", "'a.zip'"), synced("'1'", "'Alpha'", "'other.zip'"),
        synced("'10'", "'beta'", "'E.zip'"), synced("'10'", "'beta'", "'e.zip '")}},
      {"every synced file is of no file", {"UPDATE synced_files SET file_name = file_name || '.old'"}},
      {"every file of the library synced",
       {"INSERT OR IGNORE INTO synced_files (object_id, producer, file_name, path) "
        "SELECT object_id, producer, file_name, '/x' FROM downloadables"}},
      {"a synced file filed under another producer than its file",
       {"UPDATE synced_files SET producer = 'beta' WHERE file_name = 'a.zip'"}},
      {"a synced file filed under a producer with no objects",
       {"UPDATE synced_files SET producer = 'nobody' WHERE file_name = 'a.zip'"}},
      {"a synced file whose producer is a blob",
       {"UPDATE synced_files SET producer = CAST('Alpha' AS BLOB) WHERE file_name = 'a.zip'"}},
      {"a synced file whose keys are blobs, the file's text",
       {"UPDATE synced_files SET object_id = CAST(object_id AS BLOB) WHERE file_name = 'a.zip'",
        "UPDATE synced_files SET file_name = CAST(file_name AS BLOB) WHERE file_name = 'd.zip'"}},
      {"a synced file and its file both with blob keys",
       {"UPDATE synced_files SET object_id = CAST(object_id AS BLOB) WHERE file_name = 'a.zip'",
        "UPDATE downloadables SET object_id = CAST(object_id AS BLOB) WHERE file_name = 'a.zip'"}},
      {"files of two objects with one object id and file name, synced once",
       {"INSERT INTO downloadables (numeric_object_id, object_id, producer, pack, file_name, payload) "
        "VALUES (10, '1', 'beta', 'Lairs', 'a.zip', '{\"size\":3}')"}},
      {"keys with bytes beyond ASCII and a NUL",
       {"UPDATE synced_files SET file_name = 'a' || char(233) || '.zip' WHERE file_name = 'a.zip'",
        "UPDATE downloadables SET file_name = 'a' || char(233) || '.zip' WHERE file_name = 'a.zip'",
        "UPDATE synced_files SET object_id = CAST(X'3300' AS TEXT) WHERE file_name = 'd.zip'",
        "UPDATE downloadables SET object_id = CAST(X'3300' AS TEXT) WHERE file_name = 'd.zip'",
        synced("'3'", "'Alpha'", "'d.zip'")}},
      {"no indexes of the synced files' or the files' keys",
       {"DROP INDEX idx_synced_files_producer", "DROP INDEX idx_synced_files_object_file_producer",
        "DROP INDEX idx_downloadables_object_file", "DROP INDEX idx_downloadables_object_id"}},
  };
  const std::vector<std::int64_t> every_object = {1, 2, 3, 10, 20, 30};
  const std::string ids = id_list_json(every_object);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(fixture_->execute("SAVEPOINT stored_rows"));
    for (const auto& update : c.updates) ASSERT_TRUE(fixture_->execute(update)) << update;
    auto every_file = matching_objects_hold_every_file(db(), every_object, true);
    ASSERT_TRUE(every_file) << every_file.error();
    // A precondition and not a result: the summaries answer for the matching files only while
    // every file belongs to a matching object, so the comparison below would mean nothing without
    // it.
    ASSERT_TRUE(*every_file);
    for (const std::optional<std::string>& sort :
         {std::optional<std::string>{}, std::optional<std::string>{"name-desc"}}) {
      SCOPED_TRACE(sort.value_or("default"));
      // Here a synced file is counted by looking its object id and file name up among the matching
      // files, which does not depend on any kept count.
      const std::string expected = synced_counts_of(
          query_matching_producers_by(db(), ids, true, sort, MatchingFileFigures::from_documents));
      EXPECT_EQ(synced_counts_of(
                    query_matching_producers_by(db(), ids, true, sort, MatchingFileFigures::from_summaries)),
                expected);
      // Goes the way a real request does, with the coverage check choosing the source, so that the
      // counts it hands on are covered as well as the ids.
      EXPECT_EQ(synced_counts_of(query_matching_producers(db(), every_object, true, sort)), expected);
    }
    ASSERT_TRUE(fixture_->execute("ROLLBACK TO stored_rows"));
    ASSERT_TRUE(fixture_->execute("RELEASE stored_rows"));
  }
}

TEST_F(ProducerListQuery, AFractionalSizeSumIsADatabaseError) {
  // A sum that is not an integer cannot be answered as a byte count.
  ASSERT_TRUE(fixture_->execute(
      "UPDATE downloadables SET payload = json_set(payload, '$.size', 10.5) WHERE file_name = 'e.zip'"));
  auto list = query_matching_producers(db(), std::vector<std::int64_t>{10}, false, std::nullopt);
  ASSERT_FALSE(list);
  // Columns are numbered from 0: producer, matching objects, total objects, file count, thumbnails
  // and synced count are 0 to 5, so the size sum is 6. Adding 10.5 makes SQLite's sum a real, and
  // the row is refused as a whole instead of being rounded.
  EXPECT_EQ(list.error(), "column 6 (total_size) holds real, expected integer");
}

TEST_F(ProducerListQuery, ACatalogWrittenBeforeTheSizeColumnAnswersTheSameAndGetsItOnItsNextWritingOpen) {
  // Object 30 is left out on purpose: its file lies outside the candidates, so the query cannot
  // answer from the summaries and has to add up file sizes.
  const std::vector<std::int64_t> candidates = {1, 2, 3, 10, 20};
  auto expected = query_matching_producers(db(), candidates, true, "name-asc");
  ASSERT_TRUE(expected) << expected.error();
  // What an older build's catalog looks like: no size column, index or triggers.
  for (const char* sql :
       {"DROP TRIGGER object_file_figures_after_file_insert",
        "DROP TRIGGER object_file_figures_after_file_delete",
        "DROP TRIGGER object_file_figures_after_file_update",
        "DROP TRIGGER object_file_figures_after_synced_insert",
        "DROP TRIGGER object_file_figures_after_synced_delete",
        "DROP TRIGGER object_file_figures_after_synced_update", "DROP TABLE object_file_figures",
        "DROP TABLE file_key_sharing", "DROP TRIGGER downloadables_size_after_insert",
        "DROP TRIGGER downloadables_size_on_update", "DROP INDEX idx_downloadables_matching_files",
        "ALTER TABLE downloadables DROP COLUMN size_value",
        "DROP INDEX idx_synced_files_object_file_producer"}) {
    // The order of the statements matters. SQLite refuses to drop a column that an index or
    // trigger still names, so those go before size_value does. No savepoint surrounds them,
    // because the connections opened below must see the result.
    ASSERT_TRUE(fixture_->execute(sql)) << sql;
  }
  // A second connection that cannot write, so it has to answer from the catalog as it stands.
  // Finding no size column, the query falls back from the file pass to the statement that reads
  // sizes out of the documents.
  auto reader = open_catalog_read_only(dir_.path());
  ASSERT_TRUE(reader && *reader);
  auto read_only = query_matching_producers(**reader, candidates, true, "name-asc");
  ASSERT_TRUE(read_only) << read_only.error();
  EXPECT_EQ(figures_of(*read_only), figures_of(*expected));

  // The index a slightly newer build kept instead gives way to the wider one.
  ASSERT_TRUE(
      fixture_->execute("CREATE INDEX idx_downloadables_object_producer_size ON downloadables "
                        "(numeric_object_id, producer)"));

  auto channel = make_change_channel();
  ReactiveLayer layer(channel.first);
  // This is the step that upgrades: opening for writing has to put back the column, tables,
  // indexes and triggers dropped above.
  auto writer = open_catalog(dir_.path(), layer);
  ASSERT_TRUE(writer) << writer.error();
  // The inner query sorts the names before they are joined, so the text can be compared as a
  // whole. It asks for the superseded index as well, whose absence from the result shows that it
  // was removed.
  auto indexes = writer->prepare(
      "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema WHERE type = 'index' AND name IN "
      "('idx_downloadables_object_producer_size', 'idx_downloadables_matching_files', "
      "'idx_synced_files_object_file_producer') ORDER BY name)");
  ASSERT_TRUE(indexes && indexes->step().value_or(false));
  EXPECT_EQ(indexes->column_text(0).value_or(""),
            "idx_downloadables_matching_files idx_synced_files_object_file_producer");
  auto kept = has_object_file_figures(*writer);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_TRUE(*kept);
  // That the tables exist again is not enough; the refilled figures must also be marked as fit to
  // answer for every object.
  EXPECT_TRUE(kept_figures_answer(*writer));
  auto upgraded = query_matching_producers(*writer, candidates, true, "name-asc");
  ASSERT_TRUE(upgraded) << upgraded.error();
  EXPECT_EQ(figures_of(*upgraded), figures_of(*expected));
  // IS NOT treats two NULLs as equal, so a file without a size passes when its column is empty
  // too, and a size present on one side only is counted as a difference. A plain <> would yield
  // NULL for such rows and skip them.
  auto filled = writer->prepare(
      "SELECT COUNT(*) FROM downloadables WHERE size_value IS NOT json_extract(payload, '$.size')");
  ASSERT_TRUE(filled && filled->step().value_or(false));
  EXPECT_EQ(filled->column_int64(0), 0);
}

TEST_F(ProducerListQuery, TheFilePassAddsUpTheFiguresKeptPerObject) {
  const std::string ids = id_list_json(std::vector<std::int64_t>{1, 2, 10});
  const std::optional<std::string> by_name = "name-asc";
  // Taken before the figures are tampered with, to show that both sources agree at first. The
  // differences further down then come from the tampering alone.
  const std::string before =
      answer_of(query_matching_producers_by(db(), ids, false, by_name, MatchingFileFigures::from_file_pass));
  EXPECT_EQ(before, answer_of(query_matching_producers_by(db(), ids, false, by_name,
                                                          MatchingFileFigures::from_documents)));
  // Figures kept out of step with the files show up in the answer: the files were not read.
  ASSERT_TRUE(fixture_->execute(
      "UPDATE object_file_figures SET file_count = file_count + 5, size_sum = size_sum + 1000, "
      "synced_count = synced_count + 2 WHERE numeric_object_id = 2"));
  // Alpha's objects 1 and 2 hold 150 and 10 bytes, and the 1000 added to object 2 make 1160.
  // Beta's 1000 is its own size, untouched by the update. Reading the files would have given 160
  // for Alpha.
  EXPECT_EQ(
      figures_of(query_matching_producers_by(db(), ids, false, by_name, MatchingFileFigures::from_file_pass),
                 &FilteredProducerSummary::total_size),
      "Alpha 1160\nbeta 1000\n");
  // Object 1 has one synced file and object 2 none, so with the 2 added Alpha shows 3, where the
  // synced files themselves would give 1.
  EXPECT_EQ(
      figures_of(query_matching_producers_by(db(), ids, false, by_name, MatchingFileFigures::from_file_pass),
                 &FilteredProducerSummary::synced_count),
      "Alpha 3\nbeta 0\n");
}

// Each producer value's counts as the kept table holds them and as counting the rows gives them,
// a line each with the value's type and bytes: a drift for a producer without a card shows too.
std::pair<std::string, std::string> kept_and_counted(const CatalogConnection& connection) {
  // Each line holds type, bytes and three counts. A failed statement becomes a text of its own
  // instead of an empty one, which could pass for a catalog without producers.
  auto lines = [&](const std::string& sql) {
    auto rows = connection.prepare(sql);
    if (!rows) return "error: " + rows.error();
    std::string text;
    while (rows->step().value_or(false)) {
      text += rows->column_text(0).value_or("") + " " + rows->column_text(1).value_or("") + ": " +
              std::to_string(rows->column_int64(2)) + " " + std::to_string(rows->column_int64(3)) + " " +
              std::to_string(rows->column_int64(4)) + "\n";
    }
    return text;
  };
  // Type and hex keep the text Alpha and a blob of the same bytes apart, as these are two
  // producers to SQLite. The second statement lists producers that have an object or a synced file
  // at present, so the two texts agree only if the kept table drops a row once its counts are all
  // 0. After every object is deleted, Alpha must stay because of its synced files, while beta must
  // go.
  return {lines("SELECT typeof(producer), hex(producer), object_count, hidden_count, synced_count "
                "FROM producer_counts ORDER BY producer"),
          lines("SELECT typeof(p), hex(p),\n"
                "  (SELECT COUNT(*) FROM producer_objects WHERE producer = p),\n"
                "  (SELECT COUNT(*) FROM producer_objects WHERE producer = p AND hidden <> 0),\n"
                "  (SELECT COUNT(*) FROM synced_files WHERE producer = p)\n"
                "FROM (SELECT producer AS p FROM producer_objects UNION SELECT producer FROM synced_files)\n"
                "ORDER BY p")};
}

// The unfiltered list from the kept counts and from counting, for each hidden flag and a few sorts.
void expect_kept_counts_answer_as_counting(const CatalogConnection& connection) {
  for (bool show_hidden : {false, true}) {
    for (const std::optional<std::string>& sort :
         {std::optional<std::string>{}, std::optional<std::string>{"packs"},
          std::optional<std::string>{"name-desc"}}) {
      SCOPED_TRACE(std::string(show_hidden ? "show hidden " : "") + sort.value_or("default"));
      // Asking for kept counts silently falls back to counting where the catalog has no such
      // table, and this comparison would then hold trivially. Callers therefore look at the table
      // itself first.
      EXPECT_EQ(answer_of(query_all_producers_by(connection, show_hidden, sort, ProducerCounts::kept)),
                answer_of(query_all_producers_by(connection, show_hidden, sort, ProducerCounts::counted)));
    }
  }
}

TEST_F(ProducerListQuery, TheKeptCountsAnswerAsCountingWhateverIsWrittenAndHow) {
  struct Case {
    const char* why;
    std::vector<std::string> updates;
  };
  // Takes an SQL expression and renames Alpha in the three tables that the counting listing reads.
  // The table of kept counts is not written here; it has to follow by itself, which is the point
  // of the test.
  auto rename_alpha = [](const std::string& name_sql) {
    std::vector<std::string> updates;
    for (const char* table : {"producer_objects", "producer_summaries", "synced_files"}) {
      updates.push_back(std::string("UPDATE ") + table + " SET producer = " + name_sql +
                        " WHERE producer = 'Alpha'");
    }
    return updates;
  };
  // Each case is a kind of write that the kept counts must follow. Changing a hidden flag from one
  // nonzero value to another must leave the hidden count alone. Moving object 3 to delta and
  // showing it in one statement must take one object and one hidden object from Alpha but give
  // delta an object only. A flag of X'00' counts as hidden, because a blob never equals the number
  // 0.
  const std::vector<Case> cases = {
      {"the library as written", {}},
      {"an object hidden and another shown again",
       {"UPDATE producer_objects SET hidden = 1 WHERE numeric_id = 2",
        "UPDATE producer_objects SET hidden = 0 WHERE numeric_id = 3"}},
      {"every object of a producer hidden",
       {"UPDATE producer_objects SET hidden = 1 WHERE producer = 'beta'"}},
      {"hidden flags of odd types",
       {"UPDATE producer_objects SET hidden = 'yes' WHERE numeric_id = 1",
        "UPDATE producer_objects SET hidden = 0.5 WHERE numeric_id = 2",
        "UPDATE producer_objects SET hidden = '0' WHERE numeric_id = 3",
        "UPDATE producer_objects SET hidden = X'00' WHERE numeric_id = 10",
        "UPDATE producer_objects SET hidden = -1 WHERE numeric_id = 30"}},
      {"a hidden flag rewritten unchanged", {"UPDATE producer_objects SET hidden = 2 WHERE numeric_id = 3"}},
      {"an object moved to another producer",
       {"UPDATE producer_objects SET producer = 'beta' WHERE numeric_id = 2"}},
      {"a hidden object moved to another producer and shown",
       {"UPDATE producer_objects SET producer = 'delta', hidden = 0 WHERE numeric_id = 3"}},
      {"an object moved to a producer without a card, and back",
       {"UPDATE producer_objects SET producer = 'Orphan' WHERE numeric_id = 10",
        "UPDATE producer_objects SET producer = 'beta' WHERE numeric_id = 10"}},
      {"objects removed",
       {"DELETE FROM producer_objects WHERE numeric_id IN (1, 3)",
        "DELETE FROM producer_objects WHERE producer = 'delta'"}},
      {"every object removed", {"DELETE FROM producer_objects"}},
      {"an object renumbered", {"UPDATE producer_objects SET numeric_id = 4 WHERE numeric_id = 1"}},
      {"objects written again as the index writer writes them, one under a new producer",
       {"INSERT INTO producer_objects (numeric_id, producer, object_name) VALUES (1, 'Alpha', 'x'), "
        "(10, 'delta', 'y'), (11, 'beta', 'z') ON CONFLICT(numeric_id) DO UPDATE SET producer = "
        "excluded.producer, object_name = excluded.object_name"}},
      {"synced files added, one of a producer without objects",
       {"INSERT INTO synced_files (object_id, producer, file_name, path) VALUES "
        "('10', 'beta', 'e.zip', '/e'), ('99', 'Nobody', 'n.zip', '/n'), ('30', 'delta', 'g.zip', '/g')"}},
      {"synced files removed",
       {"DELETE FROM synced_files WHERE file_name = 'a.zip'", "DELETE FROM synced_files"}},
      {"a synced file filed under another producer",
       {"UPDATE synced_files SET producer = 'beta' WHERE file_name = 'a.zip'"}},
      {"synced files written again as a sync writes them, one under a new producer",
       {"INSERT INTO synced_files (object_id, producer, file_name, path) VALUES ('1', 'Alpha', 'a.zip', "
        "'/a'), ('3', 'delta', 'd.zip', '/d') ON CONFLICT(object_id, file_name) DO UPDATE SET producer "
        "= excluded.producer, path = excluded.path"}},
      {"producers stored as blobs beside the same name as text",
       {"UPDATE synced_files SET producer = CAST('Alpha' AS BLOB) WHERE file_name = 'a.zip'",
        "UPDATE producer_objects SET producer = CAST('beta' AS BLOB) WHERE numeric_id = 10",
        "INSERT INTO producer_objects (numeric_id, producer, object_name) VALUES (12, 'beta', 'w')"}},
      {"a producer name with quotes, a backslash and bytes beyond ASCII",
       rename_alpha("CAST(X'" + hex_of("Al\"ph\\a \xc3\xa9") + "' AS TEXT)")},
      {"a producer name that is not UTF-8", rename_alpha("CAST(X'" + hex_of("Al\xff") + "' AS TEXT)")},
      // Rows that tie in every sort key come in the order in which the counting statement lists them.
      {"two producers whose names differ only in case, alike in every sort key",
       {"UPDATE producer_objects SET producer = 'ALPHA' WHERE producer = 'beta'",
        "UPDATE producer_summaries SET producer = 'ALPHA' WHERE producer = 'beta'",
        "UPDATE synced_files SET producer = 'ALPHA' WHERE producer = 'beta'",
        "INSERT INTO producer_objects (numeric_id, producer, object_name) VALUES (13, 'ALPHA', 'v')",
        R"(UPDATE producer_summaries SET (object_count, latest_updated_at, latest_library_added_at) =
             (SELECT object_count, latest_updated_at, latest_library_added_at FROM producer_summaries
              WHERE producer = 'Alpha') WHERE producer = 'ALPHA')"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(fixture_->execute("SAVEPOINT stored_rows"));
    for (const auto& update : c.updates) ASSERT_TRUE(fixture_->execute(update)) << update;
    // The tables are compared before the lists, because a wrong count can stay out of sight in a
    // list: a producer without a summary has no card, and a hidden one is shown only on request.
    const auto [kept, counted] = kept_and_counted(db());
    EXPECT_EQ(kept, counted);
    expect_kept_counts_answer_as_counting(db());
    ASSERT_TRUE(fixture_->execute("ROLLBACK TO stored_rows"));
    ASSERT_TRUE(fixture_->execute("RELEASE stored_rows"));
  }
}

TEST_F(ProducerListQuery, ACatalogWrittenBeforeTheKeptCountsAnswersTheSameAndGetsThemOnItsNextWritingOpen) {
  auto expected = query_all_producers(db(), false, std::nullopt);
  ASSERT_TRUE(expected) << expected.error();
  // What an older build's catalog looks like: no count table and no triggers keeping it; its
  // rows go on changing without them.
  for (const char* sql :
       {"DROP TRIGGER producer_counts_after_object_insert",
        "DROP TRIGGER producer_counts_after_object_delete", "DROP TRIGGER producer_counts_after_object_move",
        "DROP TRIGGER producer_counts_after_object_hiding",
        "DROP TRIGGER producer_counts_after_synced_insert",
        "DROP TRIGGER producer_counts_after_synced_delete",
        "DROP TRIGGER producer_counts_after_synced_update", "DROP TABLE producer_counts",
        "UPDATE producer_objects SET hidden = 1 WHERE numeric_id = 2",
        "DELETE FROM synced_files WHERE file_name = 'a.zip'"}) {
    // The triggers go first, then the table, and the two edits come last, so that nothing records
    // them. Counts put back later have to be taken from the rows and cannot be carried over.
    ASSERT_TRUE(fixture_->execute(sql)) << sql;
  }
  auto reader = open_catalog_read_only(dir_.path());
  ASSERT_TRUE(reader && *reader);
  auto read_only = query_all_producers(**reader, false, std::nullopt);
  ASSERT_TRUE(read_only) << read_only.error();
  // Alpha's hidden object and synced file are counted as they are now.
  EXPECT_NE(figures_of(*read_only), figures_of(*expected));
  EXPECT_EQ(figures_of(*read_only),
            answer_of(query_all_producers_by(**reader, false, std::nullopt, ProducerCounts::counted)));

  auto channel = make_change_channel();
  ReactiveLayer layer(channel.first);
  auto writer = open_catalog(dir_.path(), layer);
  ASSERT_TRUE(writer) << writer.error();
  // Has to be checked before the lists are compared, since the query would otherwise count the
  // rows itself and give the right answer without any kept table.
  auto kept_now = has_producer_counts(*writer);
  ASSERT_TRUE(kept_now && *kept_now);
  const auto [kept, counted] = kept_and_counted(*writer);
  EXPECT_EQ(kept, counted);
  EXPECT_EQ(answer_of(query_all_producers(*writer, false, std::nullopt)), figures_of(*read_only));
  // And its triggers keep counting from there.
  ASSERT_TRUE(writer->execute("UPDATE producer_objects SET hidden = 0 WHERE numeric_id = 2"));
  ASSERT_TRUE(
      writer->execute("INSERT INTO synced_files (object_id, producer, file_name, path) "
                      "VALUES ('1', 'Alpha', 'a.zip', '/a')"));
  EXPECT_EQ(answer_of(query_all_producers(*writer, false, std::nullopt)), figures_of(*expected));
  // Repeats the comparison on the upgraded catalog with hidden producers shown and with other sort
  // keys, which the single list above does not cover.
  expect_kept_counts_answer_as_counting(*writer);
}

}  // namespace
}  // namespace qb::catalog
