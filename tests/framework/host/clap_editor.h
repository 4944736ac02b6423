#pragma once
// A CLAP plug-in loaded from its library with its gui extension, and opened
// embedded in a host window: what the editor window tests share.
#include "host/clap_host.h"
#include "host/x11_display.h"

namespace host::clap {

struct LoadedEditor {
    Library lib;
    const factory_t* factory = nullptr;
    Host host;
    Plugin pl;
    const plugin_gui_t* gui = nullptr;

    // Without host timers the host offers neither timer nor fd support.
    LoadedEditor(const char* path, const char* id, bool host_timers = true) : lib(Library::open(path)) {
        host.offer_timers = host.offer_fds = host_timers;
        if (lib.entry && lib.entry->init(path)) factory = lib.factory();
        if (!factory) return;
        pl = Plugin::create(factory, &host.host, id);
        host.plugin = pl.p;
        if (pl.p) gui = static_cast<const plugin_gui_t*>(pl.p->get_extension(pl.p, "clap.gui"));
    }
    ~LoadedEditor() {
        pl.destroy();
        if (lib.entry) lib.entry->deinit();
        lib.close();
    }
    LoadedEditor(const LoadedEditor&) = delete;
    LoadedEditor& operator=(const LoadedEditor&) = delete;

    bool open(const x11::HostWindow& parent) {
        if (!gui->create(pl.p, "x11", false)) return false;
        const window_t w{"x11", parent.xid()};
        return gui->set_parent(pl.p, &w) && gui->show(pl.p);
    }
};

}  // namespace host::clap
