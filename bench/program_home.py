"""The environment of one start of the program in a home of its own: `HOME` and the XDG folders
under it (the runtime folder private, as a session's is), and none of the settings of the
calling shell that would choose the program's platform or scene graph for it."""

import os


def home_environment(home, drop=()):
    """A copy of this process's environment for a start in `home`, without the names in `drop`
    either."""
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
    })
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    for name in ("QT_QPA_PLATFORM", "QT_QUICK_BACKEND") + tuple(drop):
        env.pop(name, None)
    return env
