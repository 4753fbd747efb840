#pragma once

// The on/off crossfade of one pedal: 0 bypassed, 1 fully on, moving 10 ms per full fade.
struct PedalFade
{
    float value = 0.0f;
    float step = 0.0f;
    bool on = false;

    void advance() noexcept
    {
        value = on ? (value + step < 1.0f ? value + step : 1.0f)
                   : (value - step > 0.0f ? value - step : 0.0f);
    }

    // Off and silent: the pedal can be skipped.
    bool isSilent() const noexcept { return ! on && value <= 0.0f; }
};
