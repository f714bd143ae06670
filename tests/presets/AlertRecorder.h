#pragma once

#include "presets/PresetManager.h"

#include <functional>
#include <utility>

namespace rivulen::test
{
// Takes the preset manager's warnings in the editor's place, for a test to
// look at.
class AlertRecorder : public korvalis::PresetAlertPresenter
{
public:
    using Callback = std::function<void (const korvalis::PresetAlert&)>;

    explicit AlertRecorder (Callback callback)
        : onAlert (std::move (callback))
    {
    }

    void presentAlert (const korvalis::PresetAlert& alert) override { onAlert (alert); }

private:
    Callback onAlert;
};
} // namespace rivulen::test
