// test_menu_series.cpp -- the points series pages: the paged list, the standings cells and
// totals, the grid of the next event and "Reset Points"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/menu_pages.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "race/series.h"
#include "tests/common/test_env.h"
#include "tests/common/menu_keys.h"

namespace
{

// A series held in memory: events named "E0", "E1", ...; scoring[i] says which end a round.
struct TestSeries {
    // Its title and events pointers lead into the two members below, so a copy of this Series
    // works only while the TestSeries it came from stays alive and in place.
    Series s{};
    std::vector<SeriesEvent> events;
    std::string title;
    // The entrants are the opponents, numbered from 0, followed by the player, whose entrant
    // number equals opponents. The length of scoring sets the number of events, and a nonzero
    // entry marks an event that closes a round.
    TestSeries(int opponents, const std::vector<int> &scoring, const char *name = "Cup")
        : events(scoring.size()), title(name)
    {
        s.title = title.c_str();
        s.opponents = opponents;
        for (int k = 0; k < opponents; k++)
            s.numbers[k] = 20 + k;
        for (size_t i = 0; i < scoring.size(); i++) {
            SeriesEvent &e = events[i];
            e.name = "E";
            for (int p = 0; p < SERIES_ENTRANTS; p++) {
                e.moto_points[p] = p < 10 ? 10 - p : 0;
                // Places are counted from 0, so a round pays 25, 22, 19 and so on down to 4 for
                // place 7, then nothing. An event that does not close a round pays no series
                // points at all.
                e.series_points[p] = scoring[i] ? (p < 8 ? 25 - 3 * p : 0) : 0;
                e.finish[p] = 0;
                e.round_position[p] = -1;
            }
        }
        s.events = events.data();
        s.event_count = (int)events.size();
    }
    // Runs event i with the entrants finishing in the given order (entrant numbers).
    void run(int i, const std::vector<int> &order)
    {
        // The order lists entrants by place, while finish is indexed by entrant and holds the
        // place. The order {1, 0} therefore stores finish[1] = 0 and finish[0] = 1.
        for (size_t p = 0; p < order.size(); p++)
            events[i].finish[order[p]] = (int)p;
        // Running event i marks every event up to it as completed, so events have to be run in
        // ascending order.
        s.completed = i + 1;
        series_compute_round_positions(&s);
    }
};

class SeriesPages : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        vltest::bind_menu_keys();
        config_set_defaults();
        g_menu_key_block = 0;
    }
    void TearDown() override
    {
        g_series = nullptr;
        g_series_count = 0;
        g_series_selected = 0;
        g_series_racing = g_series_racing_event = -1;
        g_menu_page = -1;
    }
    // The pages read the caller's array through g_series, so it must live until the test's last
    // key; TearDown then drops the pointer.
    void install(Series *list, int count)
    {
        g_series = list;
        g_series_count = count;
        menu_install();
    }
    std::string cell(const TestSeries &t, int event, int entrant)
    {
        char text[64];
        series_round_cell(&t.s, event, entrant, text, sizeof text);
        return text;
    }
};

// Row 1 is "Prev Page", rows 2 to 21 hold twenty entries and row 22 is "Next Page". With 25 series
// the second page fills only rows 2 to 6, so Down on row 6 finds nothing visible and stays. Row 5
// there is entry 3, which makes series 20 + 3 = 23.
TEST_F(SeriesPages, ListPagesByTwentyAndSkipsHiddenRows)
{
    std::vector<TestSeries> many;
    // Without the reserve, growth would move the elements, and a short title stored inside its
    // string object would move too, leaving s.title dangling.
    many.reserve(25);
    for (int i = 0; i < 25; i++)
        many.emplace_back(1, std::vector<int>{1}, ("Cup " + std::to_string(i)).c_str());
    std::vector<Series> list;
    for (TestSeries &t : many)
        list.push_back(t.s);
    install(list.data(), 25);
    g_menu_page = PAGE_SERIES_LIST;
    g_menu_row = 0;
    menu_handle_key(K_DOWN); // "Prev Page" is hidden on the first page
    EXPECT_EQ(g_menu_row, 2);
    g_menu_row = 21;
    menu_handle_key(K_DOWN);
    EXPECT_EQ(g_menu_row, 22);
    menu_handle_key(K_ENTER); // "Next Page": five entries
    g_menu_row = 6;           // the fifth entry: below it every row is hidden
    menu_handle_key(K_DOWN);
    EXPECT_EQ(g_menu_row, 6);
    g_menu_row = 2;
    menu_handle_key(K_UP); // "Prev Page" shows on the second page
    EXPECT_EQ(g_menu_row, 1);
    g_menu_row = 5; // entry 3 of the second page is series 23
    menu_handle_key(K_ENTER);
    EXPECT_EQ(g_menu_page, PAGE_SERIES_STANDINGS);
    EXPECT_EQ(g_series_selected, 23);
}

TEST_F(SeriesPages, CellsInEveryForm)
{
    // A round's cell is asked for at its closing event and shows the series points, then the place
    // in each moto. In two_motos entrant 0 finishes 1, 2, 1 for 10 + 9 + 10 = 29 moto points
    // against 28, so it wins the round and shows "25 (1-2-1)".
    TestSeries single(1, {1});
    TestSeries one_moto(1, {0, 1});
    TestSeries two_motos(1, {0, 0, 1});
    TestSeries pending(1, {0, 1});
    single.run(0, {1, 0}); // the player (entrant 1) wins
    one_moto.run(0, {0, 1});
    one_moto.run(1, {0, 1});
    two_motos.run(0, {0, 1});
    two_motos.run(1, {1, 0});
    two_motos.run(2, {0, 1});
    pending.run(0, {1, 0}); // the moto is run, the round is not
    TestSeries unrun(1, {1});
    struct Case {
        const TestSeries *t;
        int event, entrant;
        const char *text;
    } cases[] = {
        {&unrun, 0, 0, "-"},           {&single, 0, 1, "25 (1)"},
        {&single, 0, 0, "22 (2)"},     {&one_moto, 1, 0, "25 (1-1)"},
        {&one_moto, 1, 1, "22 (2-2)"}, {&two_motos, 2, 0, "25 (1-2-1)"},
        {&pending, 1, 0, "- (2-)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cell(*c.t, c.event, c.entrant), c.text) << c.text;
}

TEST_F(SeriesPages, TwelveRoundsMakeTwoTablesWithRunningTotals)
{
    TestSeries t(1, std::vector<int>(12, 1));
    for (int i = 0; i < 12; i++)
        t.run(i, {0, 1});
    SeriesTotal totals[SERIES_ENTRANTS];
    // The second argument is the round to stop before, not the start of a block, and the totals
    // run from the first round. Stopping at 8 gives 8 * 25 = 200 for the winner, while 16 is cut
    // to the 12 rounds there are and gives 300.
    EXPECT_EQ(series_block_totals(&t.s, 8, totals), 8);
    EXPECT_EQ(totals[0].entrant, 0);
    EXPECT_EQ(totals[0].total, 8 * 25);
    EXPECT_EQ(totals[1].total, 8 * 22);
    EXPECT_EQ(series_block_totals(&t.s, 16, totals), 12);
    EXPECT_EQ(totals[0].total, 12 * 25);
}

TEST_F(SeriesPages, EqualTotalsGoByTheLastPosition)
{
    TestSeries t(1, {1, 1});
    t.run(0, {0, 1});
    t.run(1, {1, 0});
    SeriesTotal totals[SERIES_ENTRANTS];
    // Each entrant has one win and one second place, 25 + 22 = 47, so the points alone cannot
    // order them.
    series_block_totals(&t.s, 8, totals);
    EXPECT_EQ(totals[0].total, totals[1].total);
    EXPECT_EQ(totals[0].entrant, 1); // the player won the last round
}

TEST_F(SeriesPages, GridFromLastFinisherToWinner)
{
    TestSeries small(10, {1, 1});
    std::vector<int> order;
    for (int k = 0; k <= 10; k++)
        order.push_back(k); // opponent 0 wins, the player (10) is last
    small.run(0, order);
    int lineup[RIDER_SLOTS];
    series_build_lineup(&small.s, lineup);
    // The eleven entrants stand on every second slot from 6 to 26. The last finisher, the player,
    // gets 6, the one before gets 8, and the winner gets 6 + 2 * 10 = 26.
    EXPECT_EQ(lineup[6], LINEUP_LOCAL);
    EXPECT_EQ(lineup[26], LINEUP_NUMBERED + small.s.numbers[0]);
    EXPECT_EQ(lineup[8], LINEUP_NUMBERED + small.s.numbers[9]);

    // With no event run there is no finishing order to reverse, so the entrants take slots 0 to 3
    // in entrant order with the player last.
    TestSeries first(3, {1});
    series_build_lineup(&first.s, lineup);
    EXPECT_EQ(lineup[0], LINEUP_NUMBERED + 20);
    EXPECT_EQ(lineup[2], LINEUP_NUMBERED + 22);
    EXPECT_EQ(lineup[3], LINEUP_LOCAL);

    // A field larger than the table: every entrant on a slot of its own.
    TestSeries big(45, {1, 1});
    order.clear();
    for (int k = 0; k <= 45; k++)
        order.push_back(k);
    big.run(0, order);
    series_build_lineup(&big.s, lineup);
    // An entrant overwritten by another would lower the number of filled slots, and one seated
    // twice would lower the number of distinct values. Both must come to 45 opponents plus the
    // player.
    std::set<int> seen;
    int placed = 0;
    for (int slot = 0; slot < RIDER_SLOTS; slot++)
        if (lineup[slot]) {
            placed++;
            seen.insert(lineup[slot]);
        }
    EXPECT_EQ(placed, 46);
    EXPECT_EQ((int)seen.size(), 46);
}

TEST_F(SeriesPages, FinishedSeriesOnlyClosesTheMenu)
{
    TestSeries t(1, {1});
    t.run(0, {0, 1});
    install(&t.s, 1);
    for (int row : {1, 2}) {
        g_menu_page = PAGE_SERIES_STANDINGS;
        g_menu_row = row;
        menu_handle_key(K_ENTER);
        EXPECT_EQ(g_menu_page, -1);
        EXPECT_EQ(g_series_racing, -1);
    }
    EXPECT_EQ(series_start_event(), 0);
}

TEST_F(SeriesPages, ResetPointsSurvivesAReload)
{
    vltest::TestHome home("vl_menu_series");
    files_shutdown();
    TestSeries t(1, {1, 1});
    std::string name = "@cup.series_standings";
    // The standings name is held as a pointer into this string, so the string must outlive the
    // last write and read.
    t.s.standings_name = &name[0];
    t.run(0, {0, 1});
    ASSERT_EQ(series_write_standings(&t.s), 1);
    install(&t.s, 1);
    g_menu_page = PAGE_SERIES_STANDINGS;
    g_menu_row = 3;
    menu_handle_key(K_ENTER);
    EXPECT_EQ(t.s.completed, 0);
    // A wrong count is planted so that the 0 checked below can only come from the file. It shows
    // that the reset was written out and not just made in memory.
    t.s.completed = 2;
    series_read_standings(&t.s);
    EXPECT_EQ(t.s.completed, 0);
    files_shutdown();
}

} // namespace
