"""What the desktop tests' scenarios share. Each *_test.py puts tests/support on sys.path
and imports from here:

- checks: checks that report and carry on, waiting on a condition;
- sni: the StatusNotifierItem and dbusmenu names, the watcher's items, an item's handle;
- session: the desktop's handle (the service stand-in, the agent, the panel), a service
  restart, a scenario's run;
- screen: the one screenshot reader, pointer and keys, the icon and the agent's windows;
- balloons: a balloon's arrow and where it stands;
- menus: the panel's menu on a click, a choice in it, the application entry's menu by keys;
- notifications: the desktop's notification server and its do-not-disturb;
- offer: the update offer's lines and texts;
- service: the service stand-in driven line by line from a test;
- atspi: the accessibility bus, for tests that listen as a screen reader does;
- sway: the sway desktop's panel and colour.

A new scenario file takes a Desktop (session) and the helpers it needs from here, never from
another *_test.py, and is registered with corrimont_desktop_test (tests/support/
desktop_test.cmake) in its folder's CMakeLists.txt, which runs it in the sandbox on the
harness it names with --agent, --service and --shots.
"""
