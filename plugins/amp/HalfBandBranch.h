#pragma once

// One branch of the 2x polyphase half-band filter: three first-order all-pass sections in series.
struct HalfBandBranch
{
    struct Section
    {
        float c, x1 = 0.0f, y1 = 0.0f;
    };
    Section sections[3];

    static HalfBandBranch a() { return { { { 0.054217525f }, { 0.38308734f }, { 0.74872094f } } }; }
    static HalfBandBranch b() { return { { { 0.19679797f }, { 0.57313639f }, { 0.91429371f } } }; }

    inline float process (float x) noexcept
    {
        for (auto& s : sections)
        {
            const float y = s.c * (x - s.y1) + s.x1;
            s.x1 = x;
            s.y1 = y;
            x = y;
        }
        return x;
    }

    void reset() noexcept
    {
        for (auto& s : sections)
            s.x1 = s.y1 = 0.0f;
    }
};
