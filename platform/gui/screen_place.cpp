#include "platform/gui/screen_place.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <memory>

namespace jw {

namespace {

WindowPlaceSource place_source = nullptr;

}  // namespace

std::optional<QPoint> WindowPlaceOnScreen(const QWidget& window) {
  if (place_source != nullptr) return place_source(window);
  if (!window.testAttribute(Qt::WA_WState_Created)) return std::nullopt;
  // Other platforms may answer for X11 too (offscreen does, without a
  // connection).
  if (QGuiApplication::platformName() != "xcb") return std::nullopt;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr), &std::free);
  if (!geometry) return std::nullopt;
  const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
      xcb_translate_coordinates_reply(
          connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr),
      &std::free);
  if (!place) return std::nullopt;
  return QPoint(place->dst_x, place->dst_y);
}

void SetWindowPlaceSource(WindowPlaceSource source) {
  place_source = source;
}

// A window manager that moves its frame tells the window by a configure
// event it sends itself; the window's own moves within the frame and its
// taking into the frame come as the server's configure, gravity and
// reparent events.
std::optional<WId> WindowMovedBy(const QByteArray& event_type, const void* message) {
  if (event_type != "xcb_generic_event_t") return std::nullopt;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  switch (event->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY:
      return static_cast<const xcb_configure_notify_event_t*>(message)->window;
    case XCB_REPARENT_NOTIFY:
      return static_cast<const xcb_reparent_notify_event_t*>(message)->window;
    case XCB_GRAVITY_NOTIFY:
      return static_cast<const xcb_gravity_notify_event_t*>(message)->window;
    default:
      return std::nullopt;
  }
}

}  // namespace jw
