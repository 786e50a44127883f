// Pings a window as a window manager does (_NET_WM_PING) and times each
// answer, from outside the program that owns the window.
//
//   wm_ping_probe PID TITLE INTERVAL_MS
//
// Finds the top-level window of process PID whose name holds TITLE, prints
// "ready" once it has it, then sends a ping every INTERVAL_MS until its
// standard input ends. Then prints one line:
//   pings N answered M longest L ms over250 K stalled S ms
// where L is the longest wait for one answer (an unanswered ping counts up
// to the end), K the pings that waited over 250 ms, and S the time those
// pings were waiting (overlaps counted once).

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr double kStallMs = 250;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

std::string Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
  xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr);
  std::string out;
  if (r && xcb_get_property_value_length(r) > 0)
    out.assign(static_cast<const char*>(xcb_get_property_value(r)), static_cast<size_t>(xcb_get_property_value_length(r)));
  std::free(r);
  return out;
}

// The window of `pid` named with `title`, searched two levels down (a
// window manager's frame holds the window).
xcb_window_t Find(xcb_connection_t* c, xcb_window_t root, unsigned pid, const std::string& title, int depth = 0) {
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return XCB_WINDOW_NONE;
  const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID"), nameAtom = Atom(c, "_NET_WM_NAME"), utf8 = Atom(c, "UTF8_STRING");
  xcb_window_t found = XCB_WINDOW_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
    const std::string p = Property(c, children[i], pidAtom, XCB_ATOM_CARDINAL);
    unsigned owner = 0;
    if (p.size() >= 4) std::memcpy(&owner, p.data(), 4);
    std::string name = Property(c, children[i], nameAtom, utf8);
    if (name.empty()) name = Property(c, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    if (owner == pid && name.find(title) != std::string::npos) found = children[i];
    else if (depth < 1) found = Find(c, children[i], pid, title, depth + 1);
  }
  std::free(tree);
  return found;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PID TITLE INTERVAL_MS\n", argv[0]);
    return 2;
  }
  const unsigned pid = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  const std::string title = argv[2];
  const int interval = std::max(1, std::atoi(argv[3]));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_window_t window = XCB_WINDOW_NONE;
  const auto giveUp = Clock::now() + std::chrono::seconds(30);
  while (!(window = Find(c, root, pid, title)) && Clock::now() < giveUp) usleep(50 * 1000);
  if (!window) {
    std::fprintf(stderr, "no window of %u named %s\n", pid, title.c_str());
    return 1;
  }
  // The answers go to the root window for whoever listens there (Qt sends
  // them for structure notices, window managers' for substructure ones).
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS"), ping = Atom(c, "_NET_WM_PING");
  xcb_flush(c);
  std::printf("ready 0x%x\n", window);
  std::fflush(stdout);

  std::map<uint32_t, Clock::time_point> waiting;  // by the ping's stamp
  std::vector<std::pair<Clock::time_point, Clock::time_point>> slow;  // sent, answered
  unsigned sent = 0, answered = 0;
  double longest = 0;
  uint32_t stamp = 1;
  auto next = Clock::now();
  bool inputOpen = true;
  while (inputOpen) {
    const auto now = Clock::now();
    if (now >= next) {
      xcb_client_message_event_t e{};
      e.response_type = XCB_CLIENT_MESSAGE;
      e.format = 32;
      e.window = window;
      e.type = protocols;
      e.data.data32[0] = ping;
      e.data.data32[1] = stamp;
      e.data.data32[2] = window;
      xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
      xcb_flush(c);
      waiting[stamp++] = now;
      ++sent;
      next += std::chrono::milliseconds(interval);
      if (next < now) next = now + std::chrono::milliseconds(interval);
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
    const int wait = std::max(0, static_cast<int>(Ms(next - Clock::now())));
    poll(fds, 2, wait);
    if (fds[1].revents) {
      char buf[256];
      if (read(0, buf, sizeof buf) <= 0) inputOpen = false;
    }
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      if ((ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
        const auto it = waiting.find(m->data.data32[1]);
        if (m->type == protocols && m->data.data32[0] == ping && it != waiting.end()) {
          const auto at = Clock::now();
          const double ms = Ms(at - it->second);
          longest = std::max(longest, ms);
          if (ms > kStallMs) slow.emplace_back(it->second, at);
          waiting.erase(it);
          ++answered;
        }
      }
      std::free(ev);
    }
    if (xcb_connection_has_error(c)) break;
  }
  const auto end = Clock::now();
  for (const auto& [s, at] : waiting) {
    longest = std::max(longest, Ms(end - at));
    if (Ms(end - at) > kStallMs) slow.emplace_back(at, end);
  }
  // The time the slow pings were waiting: the union of their waits.
  std::sort(slow.begin(), slow.end());
  double stalled = 0;
  Clock::time_point reach{};
  for (const auto& [from, to] : slow) {
    const auto start = std::max(from, reach);
    if (to > start) stalled += Ms(to - start);
    reach = std::max(reach, to);
  }
  std::printf("pings %u answered %u longest %.1f ms over250 %zu stalled %.1f ms\n", sent, answered, longest,
              slow.size(), stalled);
  xcb_disconnect(c);
  return 0;
}
