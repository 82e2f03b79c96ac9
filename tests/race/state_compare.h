// state_compare.h -- how far apart two 39-byte bike state records are, field by field in codes
#pragma once

#include <stdint.h>
#include <stdlib.h>

// Field by field (the state record's layout), the largest difference in codes: 1000 when the
// gears (or crash marks) differ.
inline int largest_code_difference(const uint8_t *a, const uint8_t *b)
{
    static const int widths[] = {3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2};
    int worst = 0, at = 0;
    for (int w : widths) {
        int va = 0, vb = 0;
        for (int i = w - 1; i >= 0; i--) {
            va = va << 8 | a[at + i];
            vb = vb << 8 | b[at + i];
        }
        if (at == 36) {
            // gear (or the crash mark) exactly, the throttle or crash-time level within a
            // code; bit 3 tells that the foot is (still) down, which the decoder lets ease off
            if ((va & 7) != (vb & 7)) worst = 1000;
            if (abs((va >> 4) - (vb >> 4)) > worst) worst = abs((va >> 4) - (vb >> 4));
        } else {
            int d = abs(va - vb);
            // wheel angles: 255 codes make a turn, so 254 and 0 are neighbours
            if (at == 34 || at == 35) d = d < 255 - d ? d : 255 - d;
            worst = d > worst ? d : worst;
        }
        at += w;
    }
    return worst;
}
