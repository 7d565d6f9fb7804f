// Measures a program's window from outside, as the window manager sees it:
//   x11probe PING_MS PROGRAM [ARGS...]
// starts PROGRAM, reports the time from the start to its first mapped
// top-level window and its resident memory then; for PING_MS after that it
// sends the window _NET_WM_PING, one after another, and reports how long the
// answers took. Then it ends the program. One line of "key=value" pairs.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long PidOf(Display* display, Window window, Atom pidAtom) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && count == 1 && format == 32)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = -1;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      break;
    }
    status.ignore(4096, '\n');
  }
  return value;
}

// Waits for the next event up to timeoutMs; false when none came.
bool NextEvent(Display* display, XEvent& event, double timeoutMs) {
  const auto deadline =
      Clock::now() + std::chrono::microseconds(static_cast<long>(timeoutMs * 1000));
  while (!XPending(display)) {
    const double left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, std::max(1, static_cast<int>(left)));
  }
  XNextEvent(display, &event);
  return true;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1,
                         static_cast<std::size_t>(p * (values.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PING_MS PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const double pingMs = std::atof(argv[1]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x11probe: no display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom pingAtom = XInternAtom(display, "_NET_WM_PING", False);
  // New top-level windows show up here. Pings come back here too: Qt sends
  // its answer to the root for structure (not substructure) notify.
  XSelectInput(display, root, SubstructureNotifyMask | StructureNotifyMask);
  XSync(display, False);

  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }

  // The program's own windows: their map events arrive once selected.
  Window mapped = 0;
  double mapMs = -1;
  std::vector<Window> watched;
  while (!mapped && MsSince(start) < 20000) {
    XEvent event;
    if (!NextEvent(display, event, 50)) {
      if (waitpid(child, nullptr, WNOHANG) == child) break;
      continue;
    }
    if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
      const Window w = event.xcreatewindow.window;
      XSelectInput(display, w, StructureNotifyMask | PropertyChangeMask);
      watched.push_back(w);
      // It may have been mapped before we listened.
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, w, &attributes) && attributes.map_state != IsUnmapped &&
          PidOf(display, w, pidAtom) == child) {
        mapped = w;
        mapMs = MsSince(start);
      }
    } else if (event.type == MapNotify && event.xmap.event == event.xmap.window) {
      if (PidOf(display, event.xmap.window, pidAtom) == child) {
        mapped = event.xmap.window;
        mapMs = MsSince(start);
      }
    }
  }
  const long rss = ResidentKiB(child);

  std::vector<double> answers;
  double slowestAt = -1, slowest = -1;  // when, after the map, the slowest ping was sent
  int unanswered = 0;
  const Clock::time_point pingStart = Clock::now();
  long serial = 0x5A000000;
  while (mapped && MsSince(pingStart) < pingMs) {
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = mapped;
    ping.xclient.message_type = protocols;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(pingAtom);
    ping.xclient.data.l[1] = ++serial;
    ping.xclient.data.l[2] = static_cast<long>(mapped);
    const Clock::time_point sent = Clock::now();
    XSendEvent(display, mapped, False, NoEventMask, &ping);
    XFlush(display);
    bool answered = false;
    while (!answered && MsSince(sent) < 5000) {
      XEvent event;
      if (!NextEvent(display, event, 5000 - MsSince(sent))) break;
      answered = event.type == ClientMessage && event.xclient.message_type == protocols &&
                 static_cast<Atom>(event.xclient.data.l[0]) == pingAtom &&
                 event.xclient.data.l[1] == serial;
    }
    if (answered) {
      answers.push_back(MsSince(sent));
      if (answers.back() > slowest) {
        slowest = answers.back();
        slowestAt = std::chrono::duration<double, std::milli>(sent - pingStart).count();
      }
    } else
      ++unanswered;
    usleep(10000);
  }

  kill(child, SIGTERM);
  for (int i = 0; i < 300 && waitpid(child, nullptr, WNOHANG) == 0; ++i) usleep(10000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  XCloseDisplay(display);

  std::printf("window=0x%lx ", mapped);
  std::printf(
      "mapped_ms=%.1f rss_kib=%ld pings=%zu unanswered=%d ping_median_ms=%.2f "
      "ping_p99_ms=%.2f ping_max_ms=%.2f ping_max_sent_at_ms=%.0f\n",
      mapMs, rss, answers.size(), unanswered, Percentile(answers, 0.5), Percentile(answers, 0.99),
      slowest, slowestAt);
  return mapped ? 0 : 1;
}
