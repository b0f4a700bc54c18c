/*
 * Splits the library's scientific notation into sign, digits and exponent, then lays these out
 * either in full or with an exponent.
 */
#include "value/number_format.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

size_t NumberToShortestText(double d, char* out)
{
    // The standard library's shortest round-trip conversion gives the same
    // digits as the correctly rounded mode-0 conversion; only the layout is ours.
    char sci[64];
    const auto res = std::to_chars(sci, sci + sizeof(sci), d, std::chars_format::scientific);
    *res.ptr = '\0';

    const char* p = sci;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    char digits[32];
    int k = 0;
    for (; *p != '\0' && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && k < 31) digits[k++] = *p;
    while (k > 1 && digits[k - 1] == '0') --k;
    const int exp10 = (*p == 'e') ? std::atoi(p + 1) : 0;
    // For 1500 the text is "1.5e+03": digits "15", k = 2, exp10 = 3 and n = 4, since 0.15 x 10^4
    // is 1500.
    const int n = exp10 + 1;   // value = 0.d1d2...dk x 10^n

    size_t len = 0;
    auto put = [&](char c) {
        // Keeps one byte free for the terminating zero.
        if (len + 1 < NUMBER_TEXT_SIZE) out[len++] = c;
    };
    if (negative) put('-');
    // 1e21 has k = 1 and n = 22, above 21, so it takes an exponent; 1.5e21 has k = 2, and 22 is
    // not above 22.
    if (n <= -6 || n > k + 20) {
        put(digits[0]);
        if (k > 1) {
            put('.');
            for (int i = 1; i < k; ++i) put(digits[i]);
        }
        put('e');
        const int e = n - 1;
        put(e < 0 ? '-' : '+');
        char expText[16];
        const auto er = std::to_chars(expText, expText + sizeof(expText), e < 0 ? -e : e);
        for (const char* q = expText; q < er.ptr; ++q) put(*q);
    } else if (n <= 0) {
        put('0');
        put('.');
        // 0.05 has n = -1, which gives one zero after the point.
        for (int i = 0; i < -n; ++i) put('0');
        for (int i = 0; i < k; ++i) put(digits[i]);
    } else {
        for (int i = 0; i < k; ++i) {
            if (i == n) put('.');
            put(digits[i]);
        }
        for (int i = k; i < n; ++i) put('0');
    }
    out[len] = '\0';
    return len;
}
