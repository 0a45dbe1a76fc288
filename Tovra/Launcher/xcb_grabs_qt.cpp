#include "Tovra/Launcher/xcb_grabs_qt.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace tovra::host {

std::shared_ptr<XcbGrabBackend> XcbGrabBackend::create() {
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr)
        return nullptr;
    xcb_connection_t *c = x11->connection();
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    if (it.rem == 0)
        return nullptr;
    std::shared_ptr<XcbGrabBackend> b(new XcbGrabBackend(c, it.data->root));
    qApp->installNativeEventFilter(b.get());
    return b;
}

XcbGrabBackend::XcbGrabBackend(xcb_connection_t *c, uint32_t root)
    : conn_(c), root_(root), syms_(xcb_key_symbols_alloc(c)) {}

XcbGrabBackend::~XcbGrabBackend() {
    if (qApp)
        qApp->removeNativeEventFilter(this);
    xcb_key_symbols_free(syms_);
}

std::vector<uint8_t> XcbGrabBackend::keycodes(uint32_t keysym) {
    std::lock_guard lock(m_);
    std::vector<uint8_t> out;
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(syms_, keysym);
    for (xcb_keycode_t *k = codes; k && *k != XCB_NO_SYMBOL; ++k)
        out.push_back(*k);
    std::free(codes);
    return out;
}

int XcbGrabBackend::grab(uint8_t keycode, uint16_t mods) {
    // Not owner events: every press of the key goes to the root, never to one of our windows.
    xcb_void_cookie_t cookie =
        xcb_grab_key_checked(conn_, 0, root_, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t *err = xcb_request_check(conn_, cookie);
    if (err == nullptr)
        return 0;
    int code = err->error_code;
    std::free(err);
    return code;
}

void XcbGrabBackend::ungrab(uint8_t keycode, uint16_t mods) {
    xcb_ungrab_key(conn_, keycode, root_, mods);
    xcb_flush(conn_);
}

bool XcbGrabBackend::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        std::lock_guard lock(m_);
        xcb_refresh_keyboard_mapping(syms_, reinterpret_cast<xcb_mapping_notify_event_t *>(ev));
        return false;
    }
    if (type != XCB_KEY_PRESS)
        return false;
    auto *kp = reinterpret_cast<xcb_key_press_event_t *>(ev);
    if (kp->event != root_)
        return false;
    return GrabRegistry::shared().press(kp->detail, kp->state);
}

} // namespace tovra::host
