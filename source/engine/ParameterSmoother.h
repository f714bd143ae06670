#pragma once

namespace korvalis
{
// One-pole glide of a control towards the block's target, one step per sample.
class ParameterSmoother
{
public:
    // 4 Hz one-pole at the given rate; the running value is kept.
    void prepare (float sampleRate) noexcept;

    // The next block starts at its target without gliding.
    void reset() noexcept { state = 0; }

    void process (float target, float* out, int numSamples) noexcept;

    float getCoefficient() const noexcept { return coefficient; }
    float getCurrentValue() const noexcept { return current; }
    bool isPrimed() const noexcept { return state == -1; }

    // True when process, given this target, fills the block with one value,
    // the one it keeps: the target, or the value a glide came to rest at
    // just short of it.
    bool restsAt (float target, float& value) const noexcept
    {
        value = target == current ? target : current;
        return state == -1 && (target == current || current + (target - current) * coefficient == current);
    }

private:
    float coefficient = 0.0f;
    float current = 0.0f;
    int state = -1;
};
} // namespace korvalis
