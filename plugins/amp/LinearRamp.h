#pragma once

// A parameter moving linearly to its target over a fixed number of samples, advanced per sample or per
// chunk; it lands on the target exactly.
struct LinearRamp
{
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int remaining = 0, length = 1;

    void setTarget (float v) noexcept
    {
        if (v != target)
        {
            target = v;
            remaining = length;
            step = (v - current) / (float) length;
        }
    }

    float advance() noexcept
    {
        if (remaining > 0 && --remaining == 0)
            current = target;
        else if (remaining > 0)
            current += step;
        return current;
    }

    float advance (int n) noexcept
    {
        if (remaining > 0)
        {
            if (n < remaining)
            {
                remaining -= n;
                current += (float) n * step;
            }
            else
            {
                remaining = 0;
                current = target;
            }
        }
        return current;
    }

    void snap (float v) noexcept
    {
        current = target = v;
        remaining = 0;
    }
};
