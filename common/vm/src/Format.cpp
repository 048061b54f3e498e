// The number formatter: directives walked by hand, integers by repeated division, floats by the
// controller's own digit generation (at most 7 significant digits, rounded by adding 5 at the
// first dropped digit).
#include "common/vm/Format.h"

#include <cmath>

namespace vm::vvm {

namespace {

// Room for any integer part of a double (309 digits) and the rounding digits.
constexpr int kDigitRoom = 330;
// The longest item before padding: a fixed-form double and its fraction digits.
constexpr size_t kItemRoom = 400;

// Bounded output: characters beyond the capacity (less the terminator) are counted as clipped.
class Out {
public:
    explicit Out(std::span<char> dest) : m_dest(dest) {}
    void put(char c) {
        // One place stays free for the terminator: a destination of 4 takes 3 characters. An empty
        // destination fails the test at once.
        if (m_len + 1 < m_dest.size())
            m_dest[m_len++] = c;
        else
            m_clipped = true;
    }
    void put(std::string_view s) {
        for (char c : s) put(c);
    }
    // Returns the length without the terminator. Because put stops one short of the size, the
    // terminator's index is in range.
    size_t finish() {
        if (!m_dest.empty()) m_dest[m_len] = '\0';
        return m_len;
    }
    // An empty destination counts as clipped even when nothing was put, since not even the
    // terminator fits.
    bool clipped() const { return m_clipped || m_dest.empty(); }

private:
    std::span<char> m_dest;
    size_t m_len = 0;
    bool m_clipped = false;
};

void PutDecimal(Out& out, uint32_t v) {
    // Enough for the 10 digits of the largest 32-bit value and the terminator.
    char digits[12];
    integerToText(v, digits, 10);
    out.put(std::string_view(digits));
}

}  // namespace

// Both pointers are inclusive, so the caller passes the last character and not the end; the text
// must have at least one character.
void reverseText(char* first, char* last) {
    while (first < last) {
        const char c = *first;
        *first++ = *last;
        *last-- = c;
    }
}

// Base 2, 16 and -16 (lower-case hexadecimal) are recognised, and other values mean decimal.
// Digits come out lowest first and are then reversed: 26 in base -16 gives 'a', then '1', and is
// written as 1a. A short destination keeps the leading digits.
size_t integerToText(uint32_t value, std::span<char> dest, int base) {
    const bool lower = base == -16;
    const uint32_t radix = base == 2 ? 2 : (base == 16 || base == -16) ? 16 : 10;
    char digits[33];
    size_t n = 0;
    // The test stands at the end so that zero still yields one digit.
    do {
        const uint32_t d = value % radix;
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : (lower ? 'a' : 'A') + (d - 10));
        value /= radix;
    } while (value != 0);
    reverseText(digits, digits + n - 1);
    Out out(dest);
    out.put(std::string_view(digits, n));
    return out.finish();
}

// Brings the value into digits dig and a point position e, meaning 0.dig times 10 to the e:
// 123.456 has e = 3 and 0.00123 has digits 123 with e = -2. It then rounds once and writes the
// digits in the chosen form. A negative form selects the upper-case exponent letter.
size_t floatToText(double value, std::span<char> dest, int precision, int form, bool* clipped) {
    Out out(dest);
    const bool upper = form < 0;
    const int k = form < 0 ? -form : form;
    int n = precision;
    // A negative precision stands for the default.
    if (n < 0) n = k == kFormGeneral ? 7 : 6;
    auto done = [&] {
        const size_t len = out.finish();
        if (clipped) *clipped = out.clipped();
        return len;
    };
    // Tested first, because a NaN fails the comparisons below and would run into the digit code.
    if (std::isnan(value)) {
        out.put("NaN");
        return done();
    }
    // Negative zero is not below zero, so it is written without a sign. Infinity is tested
    // afterwards and therefore keeps its minus.
    if (value < 0) {
        out.put('-');
        value = -value;
    }
    if (std::isinf(value)) {
        out.put("Inf");
        return done();
    }
    // Sets the cap on kept digits, which is m - 2: 7 up to 1e10, and 6 above.
    const int m = value > 1e10 ? 8 : 9;

    char dig[kDigitRoom];
    int nd = 0;
    int e = 0;
    const double whole = std::floor(value);
    double fraction = value - whole;
    if (whole > 0) {
        // From the lowest digit up; once a nonzero digit appeared, the rest is derived again from
        // the unchanged integer part, so that the division's errors do not add up.
        double x = whole;
        double power = 1;
        bool nonzero = false;
        while (x >= 1 && nd < kDigitRoom) {
            // For 123 the quotient is 12.3; its fraction plus 0.03, times 10, is 3.3, which
            // truncates to 3. The small addition keeps an inexact 0.2999 from turning into a 2.
            const double q = x / 10;
            const double rest = std::floor(q);
            int d = static_cast<int>((q - rest + 0.03) * 10);
            if (d > 9) d = 9;
            dig[nd++] = static_cast<char>('0' + d);
            power *= 10;
            if (d != 0) nonzero = true;
            // For 123 the steps are 12, 1 and 0, which leaves the digits 3, 2, 1 to be reversed.
            x = nonzero ? std::floor(whole / power) : rest;
        }
        e = nd;
        reverseText(dig, dig + nd - 1);
    } else if (fraction > 0) {
        // Leading zeros after the point are counted in e and not stored, so they use up none of
        // the significant digits.
        while (fraction * 10 < 1) {
            fraction *= 10;
            --e;
        }
    }
    // The general form is plain while the digits before the point are fewer than the precision: at
    // the default of 7, 123456 stays plain and 1234567 takes an exponent. The choice is made
    // before rounding.
    const bool fixed = k == kFormFixed || (k == kFormGeneral && e >= -4 && e < n);
    // The number of digits to keep: 123.456 in fixed form with 2 decimals needs 2 + 3 = 5.
    int t = k == kFormFixed ? n + e : k == kFormExponent ? n + 1 : fixed ? n + e : n + 1;
    // Fixed form can ask for less than no digits when the value lies far below its last decimal.
    // Zero kept digits still leaves the first one for rounding: 0.006 with 2 decimals becomes
    // 0.01.
    if (t < 0) t = 0;
    if (t > m - 2) t = m - 2;
    // Produces one digit more than is kept, because the rounding reads dig[t]. Integer digits
    // already stored count towards it.
    while (nd < t + 1 && nd < kDigitRoom) {
        fraction *= 10;
        const double d = std::floor(fraction);
        fraction -= d;
        dig[nd++] = static_cast<char>('0' + static_cast<int>(d));
    }
    // Round in digit t + 1.
    int carry = dig[t] - '0' + 5 >= 10 ? 1 : 0;
    // The carry runs left through nines: 99.96 with one decimal keeps 999, which all turn to 0,
    // and the block below makes it 1 with e = 3, written as 100.0.
    for (int i = t - 1; i >= 0 && carry != 0; --i) {
        if (dig[i] == '9') {
            dig[i] = '0';
        } else {
            ++dig[i];
            carry = 0;
        }
    }
    if (carry != 0) {
        // Every kept digit was 9: the number becomes 1 followed by zeros.
        dig[0] = '1';
        nd = 1;
        ++e;
    } else {
        // Drops the rounding digit and whatever follows it. Trailing zeros go next, so nd = 0
        // afterwards means that the value is written as zero.
        nd = t;
    }
    while (nd > 0 && dig[nd - 1] == '0') --nd;

    int used = 0;  // digits taken from dig
    if (!fixed) {
        // A zero has no exponent of its own: it is written with e+00.
        const int exponent = nd == 0 ? 0 : e - 1;
        out.put(nd > 0 ? dig[used++] : '0');
        int left = k == kFormGeneral ? n - 1 : n;
        // The general form writes a point only when digits follow; the exponent form does so
        // whenever its precision is above 0.
        if (used < nd || (k == kFormExponent && n > 0)) {
            if (k == kFormExponent || used < nd) out.put('.');
        }
        // The exponent form fills up with zeros to its precision, while the general form ends at
        // the last stored digit.
        for (; left > 0; --left) {
            if (used < nd)
                out.put(dig[used++]);
            else if (k == kFormExponent)
                out.put('0');
            else
                break;
        }
        out.put(upper ? 'E' : 'e');
        out.put(exponent < 0 ? '-' : '+');
        const int magnitude = exponent < 0 ? -exponent : exponent;
        // The exponent has at least two digits, as in e+02, and grows to three for e+100.
        if (magnitude < 10) out.put('0');
        PutDecimal(out, static_cast<uint32_t>(magnitude));
        return done();
    }
    // Counts decimals in fixed form but significant digits in general form, which is why the loop
    // over the integer digits lowers it for the latter alone.
    int left = n;
    if (e <= 0) {
        out.put('0');
    } else {
        // Places beyond the kept digits are filled with zeros: 123456789 is written as 123456800.
        for (int i = 0; i < e; ++i) {
            out.put(used < nd ? dig[used++] : '0');
            if (k == kFormGeneral) --left;
        }
    }
    if (left > 0 && (k == kFormFixed || used < nd)) {
        out.put('.');
        // Puts back the zeros counted in e: e = -2 gives two of them after the point, and they use
        // up decimals.
        for (int z = 0; z < -e && left > 0; ++z, --left) out.put('0');
        for (; left > 0 && used < nd; --left) out.put(dig[used++]);
        if (k == kFormFixed)
            for (; left > 0; --left) out.put('0');
    }
    return done();
}

// Pads a text in place to a width. The buffer's size, less the terminator, bounds the result, and
// a width beyond it is reported as clipped. A text already wide enough is not shortened to the
// width.
size_t padToWidth(std::span<char> buffer, size_t length, int width, bool leftAlign, bool zeroPad, bool* clipped) {
    if (buffer.empty()) {
        if (clipped) *clipped = true;
        return 0;
    }
    const size_t room = buffer.size() - 1;
    if (length > room) length = room;
    size_t target = width > 0 ? static_cast<size_t>(width) : 0;
    bool cut = false;
    if (target > room) {
        target = room;
        cut = true;
    }
    if (clipped) *clipped = cut;
    if (length >= target) {
        buffer[length] = '\0';
        return length;
    }
    const size_t gap = target - length;
    if (leftAlign) {
        for (size_t i = length; i < target; ++i) buffer[i] = ' ';
    } else {
        // Move right (from the end, the areas overlap), then fill the gap.
        for (size_t i = length; i-- > 0;) buffer[i + gap] = buffer[i];
        size_t from = 0;
        // The sign moves ahead of the zeros: -5 at width 5 becomes -0005. Blank padding leaves it
        // next to the digits.
        if (zeroPad && length > 0 && (buffer[gap] == '+' || buffer[gap] == '-')) {
            buffer[0] = buffer[gap];
            from = 1;
        }
        for (size_t i = from; i < from + gap; ++i) buffer[i] = zeroPad ? '0' : ' ';
    }
    buffer[target] = '\0';
    return target;
}

// Walks the format once and takes the arguments in order, including those for a '*' width or
// precision. When the arguments run out, numbers read as 0 and texts as empty.
size_t formatTextList(std::span<char> dest, std::string_view format, std::span<const FormatArg> args, bool* clipped) {
    Out out(dest);
    size_t next = 0;
    auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
    auto integerArg = [&]() -> int32_t {
        const FormatArg* a = take();
        if (a == nullptr) return 0;
        // A float given to an integer directive is cut towards zero: 2.9 becomes 2.
        return a->kind == FormatArg::kFloat ? static_cast<int32_t>(a->number) : a->integer;
    };
    bool itemClipped = false;
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i++];
        if (c != '%') {
            out.put(c);
            continue;
        }
        bool plus = false;
        bool left = false;
        bool zero = false;
        // Signs may come in either order and may repeat. The zero flag is not read here but as the
        // first digit of the width.
        for (; i < format.size() && (format[i] == '+' || format[i] == '-'); ++i) (format[i] == '+' ? plus : left) = true;
        int width = 0;
        if (i < format.size() && format[i] == '*') {
            width = integerArg();
            if (width < 0) {
                left = true;
                // INT32_MIN has no positive counterpart in 32 bits, so it is replaced before
                // negation could overflow.
                width = width == INT32_MIN ? INT32_MAX : -width;
            }
            ++i;
        } else {
            // The 0 is not skipped: it adds nothing to the number, so 05 gives zero padding and
            // width 5.
            if (i < format.size() && format[i] == '0') zero = true;
            // Digits are still consumed once the value exceeds 100000 but no longer added, which
            // keeps the multiplication within an int.
            for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
                width = width > 100000 ? width : width * 10 + (format[i] - '0');
        }
        int precision = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A point without digits means precision 0, whereas no point leaves -1, the request
            // for the default.
            precision = 0;
            if (i < format.size() && format[i] == '*') {
                precision = integerArg();
                ++i;
            } else {
                for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
                    precision = precision > 100000 ? precision : precision * 10 + (format[i] - '0');
            }
        }
        if (i < format.size() && format[i] == 'l') ++i;
        // A format that ends inside a directive produces nothing for it.
        if (i >= format.size()) break;
        const char conversion = format[i++];

        char item[kItemRoom];
        size_t len = 0;
        Out text(item);
        switch (conversion) {
            case 'd': {
                const int32_t v = integerArg();
                if (v < 0)
                    text.put('-');
                else if (plus)
                    text.put('+');
                char digits[12];
                // Subtracting in unsigned arithmetic also covers INT32_MIN, whose magnitude
                // 2147483648 does not fit an int32_t.
                const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
                integerToText(magnitude, digits, 10);
                text.put(std::string_view(digits));
                len = text.finish();
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'b': {
                const int base = conversion == 'u' ? 10 : conversion == 'x' ? -16 : conversion == 'X' ? 16 : 2;
                len = integerToText(static_cast<uint32_t>(integerArg()), item, base);
                break;
            }
            case 'f':
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                const FormatArg* a = take();
                const double v = a == nullptr ? 0.0 : a->kind == FormatArg::kFloat ? a->number : a->integer;
                const int form = conversion == 'f' ? kFormFixed
                                 : conversion == 'e' ? kFormExponent
                                 : conversion == 'E' ? -kFormExponent
                                 : conversion == 'g' ? kFormGeneral
                                                     : -kFormGeneral;
                size_t at = 0;
                // The plus is written here because floatToText produces a minus alone; the number
                // then starts one place further on.
                if (plus && !(v < 0)) item[at++] = '+';
                bool cut = false;
                // The item buffer may be too small for a very large precision; that cut is
                // remembered apart from the destination's own clipping.
                len = at + floatToText(v, std::span<char>(item + at, sizeof item - at), precision, form, &cut);
                itemClipped |= cut;
                break;
            }
            case 's':
            case 'S': {
                const FormatArg* a = take();
                std::string_view s = a != nullptr && a->kind == FormatArg::kText ? a->text : std::string_view();
                // Precision limits the text from 1 upwards; 0 leaves it whole.
                if (precision >= 1 && s.size() > static_cast<size_t>(precision)) s = s.substr(0, static_cast<size_t>(precision));
                // A text item goes out directly: it may be longer than the item buffer.
                const size_t gap = width > 0 && static_cast<size_t>(width) > s.size() ? width - s.size() : 0;
                if (!left)
                    for (size_t g = 0; g < gap; ++g) out.put(zero ? '0' : ' ');
                out.put(s);
                if (left)
                    for (size_t g = 0; g < gap; ++g) out.put(' ');
                // The text is already padded and written, so the common padding below must be
                // passed over.
                continue;
            }
            case 'c': {
                const char ch = static_cast<char>(integerArg());
                const size_t gap = width > 1 ? static_cast<size_t>(width) - 1 : 0;
                if (!left)
                    for (size_t g = 0; g < gap; ++g) out.put(zero ? '0' : ' ');
                out.put(ch);
                if (left)
                    for (size_t g = 0; g < gap; ++g) out.put(' ');
                continue;
            }
            default:
                // An unknown letter is written as it stands and takes no argument, which is also
                // how %% yields one percent sign.
                out.put(conversion);
                continue;
        }
        // Padding goes straight to the output: a width beyond the item buffer is still honoured
        // up to the destination's room.
        const size_t gap = width > 0 && static_cast<size_t>(width) > len ? width - len : 0;
        // Left alignment wins over the zero flag, since zeros behind a number would change its
        // value.
        if (left) {
            out.put(std::string_view(item, len));
            for (size_t g = 0; g < gap; ++g) out.put(' ');
        } else if (zero && gap > 0) {
            size_t from = 0;
            // The sign goes out before the zeros: -42 with %05d gives -0042.
            if (len > 0 && (item[0] == '+' || item[0] == '-')) out.put(item[from++]);
            for (size_t g = 0; g < gap; ++g) out.put('0');
            out.put(std::string_view(item + from, len - from));
        } else {
            for (size_t g = 0; g < gap; ++g) out.put(' ');
            out.put(std::string_view(item, len));
        }
    }
    const size_t len = out.finish();
    if (clipped) *clipped = out.clipped() || itemClipped;
    return len;
}

}  // namespace vm::vvm
