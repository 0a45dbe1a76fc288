// Global keys on X11: key grabs on the root window through the program's own xcb connection,
// and a native event filter that hands each grabbed press to the grab registry. On Wayland
// and offscreen there is no such connection and nothing is made: the registry then refuses.
#pragma once

#include "Tovra/Launcher/hotkey.h"

#include <QAbstractNativeEventFilter>

#include <memory>
#include <mutex>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace tovra::host {

class XcbGrabBackend : public GrabBackend, public QAbstractNativeEventFilter {
public:
    // None unless the application runs on X11. Installs itself as an event filter.
    static std::shared_ptr<XcbGrabBackend> create();
    ~XcbGrabBackend() override;

    std::vector<uint8_t> keycodes(uint32_t keysym) override;
    int grab(uint8_t keycode, uint16_t mods) override;
    void ungrab(uint8_t keycode, uint16_t mods) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    XcbGrabBackend(xcb_connection_t *c, uint32_t root);
    xcb_connection_t *conn_;
    uint32_t root_;
    std::mutex m_; // the key symbol table is not thread-safe
    _XCBKeySymbols *syms_;
};

} // namespace tovra::host
