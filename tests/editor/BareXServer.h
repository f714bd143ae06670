#pragma once

namespace rivulen::test
{
// JUCE 7.0.5 sets window properties through atoms such as WM_PROTOCOLS that it
// only looks up, never creates; they exist once a window manager runs. On the
// bare X server of the tests nothing has created them, and the first window
// fails with BadAtom. This creates them and keeps a connection open, so the
// server does not reset and drop them again. Call before the first window.
void prepareBareXServer();
} // namespace rivulen::test

namespace rivulen::test
{
// Linking this file gives every test process such a server before its first
// test runs.
//
// Starts an X server of this test process's own (Xvfb, on a free display
// number) and points DISPLAY at it, so that windows, pointer and screen of
// tests that run in parallel never meet. Call before anything connects to a
// display; later calls do nothing. Returns whether the server runs.
bool startPrivateXServer();
} // namespace rivulen::test
