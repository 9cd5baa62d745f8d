// konsola-xwindow: finds and closes top-level windows of an X display by
// title, as a window manager's close box does (WM_DELETE_WINDOW). For tests
// and the demo, which run the program on an X server without a window manager.
//
//   konsola-xwindow wait TITLE [SECONDS]   waits until a window titled TITLE
//                                          is mapped (default 10 s); exit 1
//                                          when none appears
//   konsola-xwindow gone TITLE [SECONDS]   waits until none is mapped
//   konsola-xwindow close TITLE            asks every mapped window titled
//                                          TITLE to close, once; exit 1 when
//                                          none
//   konsola-xwindow dismiss TITLE [SECONDS]
//                                          asks again every 300 ms until no
//                                          window titled TITLE is mapped
//                                          (default 10 s); exit 1 when one
//                                          stays. A request sent in the moment
//                                          a window is first mapped can go
//                                          unanswered; a user clicks again.
//   konsola-xwindow list                   prints the mapped windows' titles
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Display {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t netWmName = 0, utf8 = 0, protocols = 0, deleteWindow = 0;

    bool Open() {
        int screen = 0;
        c = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(c) != 0) {
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen; ++i) {
            xcb_screen_next(&it);
        }
        root = it.data->root;
        netWmName = Atom("_NET_WM_NAME");
        utf8 = Atom("UTF8_STRING");
        protocols = Atom("WM_PROTOCOLS");
        deleteWindow = Atom("WM_DELETE_WINDOW");
        return true;
    }
    ~Display() {
        if (c != nullptr) {
            xcb_disconnect(c);
        }
    }

    xcb_atom_t Atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    std::string Property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
        auto* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1024), nullptr);
        std::string value;
        if (reply != nullptr && reply->format == 8) {
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         std::size_t(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return value;
    }

    std::string Title(xcb_window_t w) {
        std::string title = Property(w, netWmName, utf8);
        return title.empty() ? Property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : title;
    }

    // Mapped children of the root (no window manager: the top-level windows).
    std::vector<std::pair<xcb_window_t, std::string>> Windows() {
        std::vector<std::pair<xcb_window_t, std::string>> found;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (tree == nullptr) {
            return found;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attrs = xcb_get_window_attributes_reply(
                c, xcb_get_window_attributes(c, children[i]), nullptr);
            const bool mapped = attrs != nullptr && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attrs);
            if (mapped) {
                found.emplace_back(children[i], Title(children[i]));
            }
        }
        std::free(tree);
        return found;
    }

    int Count(const std::string& title) {
        int n = 0;
        for (const auto& [w, t] : Windows()) {
            n += t == title ? 1 : 0;
        }
        return n;
    }

    // Asks every mapped window titled title to close; returns how many.
    int CloseAll(const std::string& title) {
        int n = 0;
        for (const auto& [w, t] : Windows()) {
            if (t == title) {
                Close(w);
                ++n;
            }
        }
        return n;
    }

    void Close(xcb_window_t w) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // A round trip: the server has handled the request before this
        // program goes.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
};

bool WaitUntil(Display& d, const std::string& title, bool present, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if ((d.Count(title) > 0) == present) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int Usage() {
    std::fprintf(stderr,
                 "usage: konsola-xwindow wait|gone|dismiss TITLE [SECONDS] | close TITLE | list\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string mode = argv[1];
    Display d;
    if (!d.Open()) {
        std::fprintf(stderr, "konsola-xwindow: cannot open the display\n");
        return 2;
    }
    if (mode == "list") {
        for (const auto& [w, title] : d.Windows()) {
            std::printf("0x%08x %s\n", unsigned(w), title.c_str());
        }
        return 0;
    }
    if (argc < 3) {
        return Usage();
    }
    const std::string title = argv[2];
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
    if (mode == "wait" || mode == "gone") {
        return WaitUntil(d, title, mode == "wait", seconds) ? 0 : 1;
    }
    if (mode == "close") {
        return d.CloseAll(title) > 0 ? 0 : 1;
    }
    if (mode == "dismiss") {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        if (d.CloseAll(title) == 0) {
            return 1;
        }
        while (!WaitUntil(d, title, false, 0.3)) {
            if (std::chrono::steady_clock::now() >= end) {
                return 1;
            }
            d.CloseAll(title);
        }
        return 0;
    }
    return Usage();
}
