// mkdata_series.cpp -- the points series that ships with the game
#include "mkdata_local.h"

#include <stdio.h>

// Nine roster riders of mixed classes and personalities, four 3-lap motos on hollowmere, moto
// points to the 20th place; motos 2 and 4 close the two rounds and give the series points.
std::string series_text(void)
{
    static const int opponents[] = {21, 27, 33, 44, 52, 58, 63, 70, 77};
    static const int points[20] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11,
                                   10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
    std::string text = "\"Hollowmere Cup\"\n";
    char line[64];
    snprintf(line, sizeof line, "%d Novice\n", (int)(sizeof opponents / sizeof *opponents));
    text += line;
    for (int number : opponents) {
        snprintf(line, sizeof line, "%d ", number);
        text += line;
    }
    text += "\n4\n";
    for (int moto = 1; moto <= 4; moto++) {
        snprintf(line, sizeof line, "\"Moto %d\" hollowmere 0 3\n", moto);
        text += line;
        for (int table = 0; table < 2; table++) {
            int scores = table == 0 || moto % 2 == 0;
            for (int i = 0; i < 40; i++) {
                snprintf(line, sizeof line, "%d%c", scores && i < 20 ? points[i] : 0,
                         i == 39 ? '\n' : ' ');
                text += line;
            }
        }
    }
    return text;
}
