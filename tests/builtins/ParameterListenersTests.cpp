#include "builtins/framework/ParameterListeners.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (ParameterListeners, ConversionsOfTheFamily)
{
    std::atomic<bool> flag{false};
    BoolListener boolean (&flag);
    boolean.parameterChanged ({}, 0.5f);
    EXPECT_TRUE (flag.load());
    boolean.parameterChanged ({}, 0.49f);
    EXPECT_FALSE (flag.load());

    std::atomic<int> number{0};
    IntegerListener integer (&number, 1, 2);
    const std::pair<float, int> integers[] = {{3.9f, 7}, {-1.5f, -1}, {0.0f, 1}, {std::nanf (""), 1}};

    for (auto [value, expected] : integers)
    {
        integer.parameterChanged ({}, value);
        EXPECT_EQ (number.load(), expected) << value;
    }

    std::atomic<float> level{0.0f};
    FloatListener percent (&level, 0.01f);
    percent.parameterChanged ({}, 50.0f);
    EXPECT_FLOAT_EQ (level.load(), 0.5f);

    FloatDecibelListener decibels (&level, -100.0f);
    decibels.parameterChanged ({}, -6.0f);
    EXPECT_NEAR (level.load(), 0.501f, 0.001f);
    decibels.parameterChanged ({}, -100.0f);
    EXPECT_EQ (level.load(), 0.0f) << "at the floor";

    enum Shape
    {
        a,
        b,
        c
    };

    std::atomic<Shape> shape{a};
    EnumListener<Shape> shapes (&shape);
    shapes.parameterChanged ({}, 1.49f);
    EXPECT_EQ (shape.load(), b);
    shapes.parameterChanged ({}, 1.5f);
    EXPECT_EQ (shape.load(), c);

    // A fraction as one of range + 1 whole numbers, offset.
    FractionToIntegerListener fraction (&number, 4, -1);
    const std::pair<float, int> fractions[] = {{0.0f, -1}, {0.1f, -1}, {0.15f, 0}, {0.25f, 0}, {0.5f, 1}, {1.0f, 3}};

    for (auto [value, expected] : fractions)
    {
        fraction.parameterChanged ({}, value);
        EXPECT_EQ (number.load(), expected) << value;
    }

    fraction.range.store (1);
    fraction.parameterChanged ({}, 0.49f);
    EXPECT_EQ (number.load(), -1);
    fraction.parameterChanged ({}, 0.5f);
    EXPECT_EQ (number.load(), 0);
}
