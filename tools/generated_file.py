"""Writing a generated file for the build."""


def write_if_changed(path, text):
    """Writes text to path unless the file already holds it, so that what depends on the file is
    not rebuilt for nothing."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
