// The value instructions: the four type variants of the binary operators, conversions,
// comparisons, the range test, bitwise operators, mathematics in degrees and the random numbers.
#include <bit>
#include <cmath>

#include "common/vm/VirtualMachine.h"
#include "ValueBits.h"

namespace vm::vvm {

using bits::F;
using bits::I;
using bits::W;

namespace {

enum class Arith { kAdd, kSubtract, kMultiply };
enum class Compare { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual };
enum class Bits { kOr, kXor, kAnd };

// The operator is a constant at both call sites in Comparison. With a NaN operand only kNotEqual
// holds.
template <typename T>
bool Compared(Compare c, T a, T b) {
    switch (c) {
        case Compare::kEqual: return a == b;
        case Compare::kNotEqual: return a != b;
        case Compare::kLess: return a < b;
        case Compare::kLessEqual: return a <= b;
        case Compare::kGreater: return a > b;
        case Compare::kGreaterEqual: return a >= b;
    }
    return false;
}

}  // namespace

// Nested in VirtualMachine, so the handlers reach its private members. Stack words carry no type,
// so the opcode alone decides whether a word is read as float or integer. A handler advances m_ip
// itself once its result is in place; when an operand is missing it returns with m_ip still on the
// instruction.
struct VirtualMachine::ValueOps {
    // The two operands of a binary operator (top = b, below = a) with the variant's types.
    struct Operands {
        uint32_t a, b;
        bool aInt, bInt;
        double da() const { return aInt ? I(a) : F(a); }
        double db() const { return bInt ? I(b) : F(b); }
    };

    // The right operand is on top, so b must be popped before a. False means a pop failed, and the
    // caller must return without a result.
    static bool Take(VirtualMachine& m, uint32_t word, Operands* o) {
        // Each group of four starts at an opcode of the form 4k + 2.
        const uint32_t variant = ((word >> 24) - 2) & 3;
        // Opcode 119 gives (119 - 2) & 3 = 1: a is a float, b an integer. Opcode 121 gives 3, both
        // integers.
        o->bInt = (variant & 1) != 0;
        o->aInt = (variant & 2) != 0;
        return m.Pop(&o->b) && m.Pop(&o->a);
    }

    // Last step of the popping handlers. An error raised before it may have cleared m_run; then
    // nothing is pushed and m_ip stays on the failing instruction. A failed push leaves m_ip in
    // place too.
    static void Result(VirtualMachine& m, uint32_t value) {
        if (m.m_run.load() && m.Push(value)) ++m.m_ip;
    }

    // The integer variant with both operands on the stack, the common case of a loop: the
    // operands and the slot of the lower one, which takes the result (IntegerResult). Null sends
    // the instruction the general way, with its checks and faults.
    static uint32_t* IntegerPair(VirtualMachine& m, uint32_t word, int32_t* a, int32_t* b) {
        // Variant 3 is integer with integer. The stack test keeps m_sp - 1 from falling below the
        // frame's stackBase. Nothing has been changed when null is returned, so the caller can
        // still pop the same operands with Take.
        if ((((word >> 24) - 2) & 3) != 3 || m.m_sp <= m.Current().stackBase || m.m_sp >= m.m_fp) return nullptr;
        *b = I(m.m_memory[m.m_sp]);
        *a = I(m.m_memory[m.m_sp - 1]);
        return &m.m_memory[m.m_sp - 1];
    }

    static void IntegerResult(VirtualMachine& m, uint32_t* slot, uint32_t value) {
        *slot = value;
        // Two operands became one result: the slot written, formerly m_sp - 1, is now the top.
        --m.m_sp;
        ++m.m_ip;
    }

    template <Arith kOp>
    static void Arithmetic(VirtualMachine& m, uint32_t word) {
        int32_t x = 0, y = 0;
        if (uint32_t* slot = IntegerPair(m, word, &x, &y)) {
            // Unsigned words wrap modulo 2^32, where signed overflow would be undefined:
            // 2147483647 + 1 gives the word of -2147483648. The low 32 bits of a product are the
            // same for signed and unsigned factors.
            const uint32_t a = W(x), b = W(y);
            IntegerResult(m, slot, kOp == Arith::kAdd ? a + b : kOp == Arith::kSubtract ? a - b : a * b);
            return;
        }
        Operands o{};
        if (!Take(m, word, &o)) return;
        // Integer pairs still arrive here when IntegerPair refused them for the stack's state, so
        // the integer case is needed again.
        if (o.aInt && o.bInt) {
            const uint32_t r = kOp == Arith::kAdd ? o.a + o.b : kOp == Arith::kSubtract ? o.a - o.b : o.a * o.b;
            Result(m, r);
            return;
        }
        // One float operand makes the whole operation float. Both sides are narrowed first, so the
        // integer 16777217 enters as 16777216.
        const float a = static_cast<float>(o.da());
        const float b = static_cast<float>(o.db());
        Result(m, W(kOp == Arith::kAdd ? a + b : kOp == Arith::kSubtract ? a - b : a * b));
    }

    // The result is a float in all four variants, so there is no integer shortcut: the integers 7
    // and 2 give 3.5.
    static void Divide(VirtualMachine& m, uint32_t word) {
        Operands o{};
        if (!Take(m, word, &o)) return;
        const double b = o.db();
        // Also catches -0.0. The pushed 0 reads as zero in either type, and Result drops it if the
        // error stopped the machine.
        if (b == 0) {
            m.vm_raise_error(kErrDivisionByZero);
            Result(m, 0);
            return;
        }
        Result(m, W(static_cast<float>(o.da() / b)));
    }

    static void Modulo(VirtualMachine& m, uint32_t word) {
        int32_t a = 0, b = 0;
        // A zero divisor skips the shortcut and reaches the general path with both operands still
        // on the stack, where the error is raised.
        if (uint32_t* slot = IntegerPair(m, word, &a, &b); slot != nullptr && b != 0) {
            // The remainder by -1 is 0 for each dividend, and answering directly avoids
            // -2147483648 % -1, which is undefined in C++. Otherwise the sign follows the
            // dividend: -7 % 3 gives -1.
            IntegerResult(m, slot, b == -1 ? 0 : W(a % b));
            return;
        }
        Operands o{};
        if (!Take(m, word, &o)) return;
        if (o.db() == 0) {
            m.vm_raise_error(kErrDivisionByZero);
            Result(m, 0);
            return;
        }
        if (o.aInt && o.bInt) {
            Result(m, I(o.b) == -1 ? 0 : W(I(o.a) % I(o.b)));
            return;
        }
        // As with integers, the result takes the sign of the dividend: -7.5 by 2 gives -1.5.
        Result(m, W(static_cast<float>(std::fmod(static_cast<float>(o.da()), static_cast<float>(o.db())))));
    }

    static void IntegerDivide(VirtualMachine& m, uint32_t word) {
        int32_t x = 0, y = 0;
        if (uint32_t* slot = IntegerPair(m, word, &x, &y); slot != nullptr && y != 0) {
            // Division by -1 is done as an unsigned negation, so -2147483648 wraps to itself where
            // the signed quotient would overflow. Other quotients truncate toward zero: -7 by 2
            // gives -3.
            IntegerResult(m, slot, y == -1 ? 0u - W(x) : W(x / y));
            return;
        }
        Operands o{};
        if (!Take(m, word, &o)) return;
        // Float operands become integers before the division, with the same flag as opcode 170, so
        // the quotient is not that of the original floats.
        const int32_t a = o.aInt ? I(o.a) : m.ToInteger(F(o.a), true);
        const int32_t b = o.bInt ? I(o.b) : m.ToInteger(F(o.b), true);
        // A conversion may have stopped the machine. Leaving here keeps a zero divisor from
        // raising a second error on top of it.
        if (!m.m_run.load()) return;
        // Tested after conversion, so a nonzero float that converts to 0 counts as a zero divisor
        // as well.
        if (b == 0) {
            m.vm_raise_error(kErrDivisionByZero);
            Result(m, 0);
            return;
        }
        // The one quotient that does not fit wraps as the controller's division does.
        Result(m, b == -1 ? 0u - static_cast<uint32_t>(a) : W(a / b));
    }

    // Two integers give an integer, any float operand a float. The cases std::pow would answer
    // with infinity or NaN for a zero or negative base are caught first and give 0 with an error.
    static void Power(VirtualMachine& m, uint32_t word) {
        Operands o{};
        if (!Take(m, word, &o)) return;
        if (o.aInt && o.bInt) {
            const int32_t base = I(o.a);
            int32_t n = I(o.b);
            // A negative integer exponent gives the integer 0 for any base; only base 0 raises the
            // error as well.
            if (n < 0) {
                if (base == 0) m.vm_raise_error(kErrInvalidArgument);
                Result(m, 0);
                return;
            }
            // Square and multiply, one step for each bit of n, wrapping modulo 2^32. For 3 to the
            // 5th: r = 3, x = 9; the next bit is clear, x = 81; then r = 3 * 81 = 243. With n = 0
            // the loop is skipped and r stays 1, also for base 0.
            uint32_t r = 1;
            uint32_t x = static_cast<uint32_t>(base);
            for (; n > 0; n >>= 1, x *= x)
                if ((n & 1) != 0) r *= x;
            Result(m, r);
            return;
        }
        const double base = o.da();
        const double exponent = o.db();
        // Must precede the zero-base tests, so that 0.0 to the power 0 gives 1.0.
        if (exponent == 0) {
            Result(m, W(1.0f));
            return;
        }
        if (!o.bInt) {
            if (base == 0) {
                if (exponent < 0) m.vm_raise_error(kErrInvalidArgument);
                Result(m, 0);
                return;
            }
            // A negative base has a real power only for whole exponents: -2.0 to the 3.0 passes
            // and gives -8, -2.0 to the 0.5 is refused. An integer exponent is always whole, so
            // the branch below needs no such test.
            if (base < 0 && exponent != std::floor(exponent)) {
                m.vm_raise_error(kErrInvalidArgument);
                Result(m, 0);
                return;
            }
        } else if (base == 0 && exponent < 0) {
            m.vm_raise_error(kErrInvalidArgument);
            Result(m, 0);
            return;
        }
        Result(m, W(static_cast<float>(std::pow(base, exponent))));
    }

    // Whatever the operand types, the result is the integer 1 or 0, ready for the integer forms of
    // the logical and bitwise instructions.
    template <Compare kOp>
    static void Comparison(VirtualMachine& m, uint32_t word) {
        int32_t a = 0, b = 0;
        if (uint32_t* slot = IntegerPair(m, word, &a, &b)) {
            IntegerResult(m, slot, Compared(kOp, a, b) ? 1 : 0);
            return;
        }
        Operands o{};
        if (!Take(m, word, &o)) return;
        const bool r = o.aInt && o.bInt ? Compared(kOp, I(o.a), I(o.b)) : Compared(kOp, o.da(), o.db());
        Result(m, r ? 1 : 0);
    }

    // Works on integer words only: a float operand is converted first, with the same flag as
    // opcode 74. A conversion that stops the machine needs no test here, since Result makes it.
    template <Bits kOp>
    static void Bitwise(VirtualMachine& m, uint32_t word) {
        Operands o{};
        if (!Take(m, word, &o)) return;
        const uint32_t a = o.aInt ? o.a : W(m.ToInteger(F(o.a), false));
        const uint32_t b = o.bInt ? o.b : W(m.ToInteger(F(o.b), false));
        Result(m, kOp == Bits::kOr ? a | b : kOp == Bits::kXor ? a ^ b : a & b);
    }

    // Value, bound, bound (top); bit 0 of the variant: the top bound is an integer, bit 1 the
    // other bound, bit 2 the value.
    static void InRange(VirtualMachine& m, uint32_t word) {
        // Eight opcodes, 146 to 153, one for each mix of three types. 151 gives variant 5: value
        // integer, middle bound float, top bound integer.
        const uint32_t variant = (word >> 24) - 146;
        uint32_t v = 0, lo = 0, hi = 0;
        if (!m.Pop(&hi) || !m.Pop(&lo) || !m.Pop(&v)) return;
        // Double holds each int32 and each float exactly, so mixed types compare without rounding.
        auto value = [](uint32_t w, bool integer) { return integer ? double(I(w)) : double(F(w)); };
        const double x = value(v, (variant & 4) != 0);
        double a = value(lo, (variant & 2) != 0);
        double b = value(hi, (variant & 1) != 0);
        // The bounds may come in either order: 5 against 10 and 1 is tested as 1 <= 5 <= 10. Both
        // ends belong to the range, and a NaN anywhere gives 0.
        if (a > b) std::swap(a, b);
        Result(m, x >= a && x <= b ? 1 : 0);
    }

    // ---- Unary ----
    template <bool kInteger>
    static void Negate(VirtualMachine& m, uint32_t) {
        // The top word is rewritten in place, so the stack depth stays the same and Result is not
        // needed. Integer negation is unsigned: -2147483648 stays as it is. The float form only
        // flips the sign, so 0.0 becomes -0.0.
        uint32_t* top = m.Top();
        if (top == nullptr) return;
        *top = kInteger ? 0u - *top : W(-F(*top));
        ++m.m_ip;
    }

    // Gives the integer 1 or 0 in both forms. The float form must compare as float because -0.0 is
    // a nonzero word yet counts as zero; a NaN counts as nonzero and gives 0.
    template <bool kInteger>
    static void LogicalNot(VirtualMachine& m, uint32_t) {
        uint32_t* top = m.Top();
        if (top == nullptr) return;
        *top = (kInteger ? *top == 0 : F(*top) == 0.0f) ? 1 : 0;
        ++m.m_ip;
    }

    // Reduces a value to the integer 1 or 0, the opposite of LogicalNot: 5 gives 1, -0.0 gives 0,
    // NaN gives 1.
    template <bool kInteger>
    static void Truth(VirtualMachine& m, uint32_t) {
        uint32_t* top = m.Top();
        if (top == nullptr) return;
        *top = (kInteger ? *top != 0 : F(*top) != 0.0f) ? 1 : 0;
        ++m.m_ip;
    }

    // Pops and goes through Result, unlike the in-place handlers, because the float form's
    // conversion may stop the machine. The result is an integer in both forms.
    template <bool kInteger>
    static void BitwiseNot(VirtualMachine& m, uint32_t) {
        uint32_t value = 0;
        if (!m.Pop(&value)) return;
        if (!kInteger) value = W(m.ToInteger(F(value), false));
        Result(m, ~value);
    }

    // The conversion is left to ToInteger, and Result holds back the push if it stopped the
    // machine.
    template <bool kRound>
    static void FloatToInteger(VirtualMachine& m, uint32_t) {
        uint32_t value = 0;
        if (!m.Pop(&value)) return;
        Result(m, W(m.ToInteger(F(value), kRound)));
    }

    // Integers beyond 2^24 may lose their low digits: 16777217 becomes 16777216.0.
    static void IntegerToFloat(VirtualMachine& m, uint32_t) {
        uint32_t* top = m.Top();
        if (top == nullptr) return;
        *top = W(static_cast<float>(I(*top)));
        ++m.m_ip;
    }

    // The integer form negates as unsigned, so -2147483648, which has no positive counterpart,
    // stays unchanged.
    template <bool kInteger>
    static void Absolute(VirtualMachine& m, uint32_t) {
        uint32_t* top = m.Top();
        if (top == nullptr) return;
        if (kInteger)
            *top = I(*top) < 0 ? 0u - *top : *top;
        else
            *top = W(std::fabs(F(*top)));
        ++m.m_ip;
    }

    // The result is an integer even for a float operand; -0.0 and NaN fail both tests and give 0.
    template <bool kInteger>
    static void Sign(VirtualMachine& m, uint32_t) {
        uint32_t* top = m.Top();
        if (top == nullptr) return;
        const double v = kInteger ? double(I(*top)) : double(F(*top));
        *top = W(static_cast<int32_t>(v > 0 ? 1 : v < 0 ? -1 : 0));
        ++m.m_ip;
    }

    // A float function of the top float; `valid` false raises 3101 and gives 0.
    template <typename Fn>
    static void Function(VirtualMachine& m, Fn fn) {
        uint32_t* top = m.Top();
        if (top == nullptr) return;
        // Starts true, so functions defined for any argument can ignore the flag.
        bool valid = true;
        const double r = fn(double(F(*top)), &valid);
        if (!valid) {
            *top = 0;
            m.vm_raise_error(kErrInvalidArgument);
            // The 0 is already on the stack; only the step to the next instruction is held back
            // when the error stopped the machine.
            if (!m.m_run.load()) return;
        } else {
            *top = W(static_cast<float>(r));
        }
        ++m.m_ip;
    }

    // m_degrees scales the program's angle to the radians std::sin takes, and m_radians scales
    // results of the inverse functions back. The two must stay reciprocal, or Asin no longer
    // undoes Sin.
    static void Sin(VirtualMachine& m, uint32_t) { Function(m, [&](double x, bool*) { return std::sin(x * m.m_degrees); }); }
    static void Cos(VirtualMachine& m, uint32_t) { Function(m, [&](double x, bool*) { return std::cos(x * m.m_degrees); }); }
    static void Tan(VirtualMachine& m, uint32_t) { Function(m, [&](double x, bool*) { return std::tan(x * m.m_degrees); }); }
    static void Asin(VirtualMachine& m, uint32_t) {
        // Written as a test for being inside the range, so a NaN fails it and raises the error
        // too.
        Function(m, [&](double x, bool* ok) { *ok = x >= -1 && x <= 1; return std::asin(x) * m.m_radians; });
    }
    static void Acos(VirtualMachine& m, uint32_t) {
        Function(m, [&](double x, bool* ok) { *ok = x >= -1 && x <= 1; return std::acos(x) * m.m_radians; });
    }
    static void Atan(VirtualMachine& m, uint32_t) { Function(m, [&](double x, bool*) { return std::atan(x) * m.m_radians; }); }
    static void Atan2(VirtualMachine& m, uint32_t) {
        uint32_t x = 0;
        uint32_t* y = nullptr;
        // x is on top and y below it. The order of the two calls matters: Top yields y only after
        // x has been popped, and the result then replaces y.
        if (!m.Pop(&x) || (y = m.Top()) == nullptr) return;
        *y = W(static_cast<float>(std::atan2(double(F(*y)), double(F(x))) * m.m_radians));
        ++m.m_ip;
    }
    static void Sqrt(VirtualMachine& m, uint32_t) {
        Function(m, [](double x, bool* ok) { *ok = x >= 0; return std::sqrt(x); });
    }
    static void Log(VirtualMachine& m, uint32_t) {
        // Zero is refused here, though Sqrt accepts it, because its logarithm would be minus
        // infinity.
        Function(m, [](double x, bool* ok) { *ok = x > 0; return std::log(x); });
    }
    static void Log10(VirtualMachine& m, uint32_t) {
        Function(m, [](double x, bool* ok) { *ok = x > 0; return std::log10(x); });
    }
    static void Exp(VirtualMachine& m, uint32_t) { Function(m, [](double x, bool*) { return std::exp(x); }); }
    static void Fraction(VirtualMachine& m, uint32_t) {
        // Truncation goes toward zero, so the fraction keeps the sign: -2.75 gives -0.75.
        Function(m, [](double x, bool*) { return x - std::trunc(x); });
    }

    // L'Ecuyer's taus88.
    static void Random(VirtualMachine& m, uint32_t) {
        // References, because each call must leave the new state for the next one. The masks drop
        // the low 1, 3 and 4 bits, so a seed below 2, 8 or 16 respectively drives its word to 0,
        // where it stays.
        uint32_t& s1 = m.m_random[0];
        uint32_t& s2 = m.m_random[1];
        uint32_t& s3 = m.m_random[2];
        s1 = ((s1 & 0xFFFFFFFEu) << 12) ^ (((s1 << 13) ^ s1) >> 19);
        s2 = ((s2 & 0xFFFFFFF8u) << 4) ^ (((s2 << 2) ^ s2) >> 25);
        s3 = ((s3 & 0xFFFFFFF0u) << 17) ^ (((s3 << 3) ^ s3) >> 11);
        // This is 2^-32 less one float step. The largest sum, 4294967295, rounds up to 2^32 as a
        // float, and the product is still 0.99999994, so the result lies from 0 to just below 1.
        const float scale = std::bit_cast<float>(0x2F7FFFFFu);
        Result(m, W(static_cast<float>(s1 ^ s2 ^ s3) * scale));
    }

    static void Install(OpcodeTable& t) {
        // For handlers that decode their variant with Take or IntegerPair, first must have the
        // form 4k + 2, such as 82 or 118; any other start would mix up the operand types.
        auto four = [&](int first, Handler h) {
            for (int i = 0; i < 4; ++i) t[static_cast<size_t>(first + i)] = h;
        };
        t[74] = &FloatToInteger<false>;
        t[75] = &IntegerToFloat;
        t[76] = &Negate<false>;
        t[77] = &Negate<true>;
        t[78] = &LogicalNot<false>;
        t[79] = &LogicalNot<true>;
        t[80] = &BitwiseNot<false>;
        t[81] = &BitwiseNot<true>;
        four(82, &Bitwise<Bits::kOr>);
        four(86, &Bitwise<Bits::kXor>);
        four(90, &Bitwise<Bits::kAnd>);
        four(94, &Comparison<Compare::kEqual>);
        four(98, &Comparison<Compare::kNotEqual>);
        four(102, &Comparison<Compare::kLess>);
        four(106, &Comparison<Compare::kLessEqual>);
        four(110, &Comparison<Compare::kGreater>);
        four(114, &Comparison<Compare::kGreaterEqual>);
        four(118, &Arithmetic<Arith::kAdd>);
        four(122, &Arithmetic<Arith::kSubtract>);
        four(126, &Arithmetic<Arith::kMultiply>);
        four(130, &Divide);
        four(134, &Modulo);
        four(138, &IntegerDivide);
        four(142, &Power);
        // The start must match the 146 that InRange subtracts.
        for (int op = 146; op <= 153; ++op) t[static_cast<size_t>(op)] = &InRange;
        t[157] = &Sin;
        t[158] = &Cos;
        t[159] = &Tan;
        t[160] = &Asin;
        t[161] = &Acos;
        t[162] = &Atan;
        t[163] = &Atan2;
        t[164] = &Sqrt;
        t[165] = &Log;
        t[166] = &Log10;
        t[167] = &Exp;
        t[168] = &Random;
        t[169] = &Fraction;
        t[170] = &FloatToInteger<true>;
        t[171] = &Absolute<false>;
        t[172] = &Absolute<true>;
        t[173] = &Sign<false>;
        t[174] = &Sign<true>;
        t[233] = &Truth<false>;
        t[234] = &Truth<true>;
    }
};

// ValueOps is defined only in this source file, so the table gets its handlers through this
// member.
void VirtualMachine::InstallValueOps(OpcodeTable& t) { ValueOps::Install(t); }

}  // namespace vm::vvm
