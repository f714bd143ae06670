/*
 * Creates window manager atoms on the X server at the first call and keeps that connection open,
 * as a server may reset and forget them when its last client leaves.
 */
#include "BareXServer.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace rivulen::test
{
void prepareBareXServer()
{
    static Display* const display = []
    {
        auto* d = XOpenDisplay (nullptr);

        if (d != nullptr)
        {
            // False creates a name that does not exist yet.
            for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                      "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE",
                                      "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
                XInternAtom (d, name, False);

            XSync (d, False);
        }

        return d;
    }();

    (void) display;
}
} // namespace rivulen::test
