"""What a site page gets from the platform without asking the program: a page element's full
screen, over the whole window and the bar, and the desktop's print dialog for window.print()."""

import os
import subprocess
import unittest

import harness
from harness import HOME_HOST, SitePageCase, topology, wait_until

PAGE = f"https://{HOME_HOST}/page-defaults"
BAR_HEIGHT = 56
# The colours of the page's player and of the foreign frame's, as the screen shows them.
PLAYER = (0, 200, 80)
FRAME_PLAYER = (48, 80, 255)
CURRENT_WINDOW = "window.__SHELL__.window.current()"
RESULTS = "window.fullscreenResults"


def layout(app):
    """The main window's state and each of its webviews as (x, y, width, height) inside it."""
    window = app.window("main")
    return window, {w["label"]: (w["x"], w["y"], w["width"], w["height"]) for w in window["webviews"]}


def bar_and_site(width, height):
    return {"bar": (0, 0, width, BAR_HEIGHT), "site": (0, BAR_HEIGHT, width, height - BAR_HEIGHT)}


def program_windows(app):
    """The program's visible top-level X windows: {id: title}."""
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)], capture_output=True,
                          text=True)
    found = {}
    for window in done.stdout.split():
        name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True)
        found[int(window)] = name.stdout.strip()
    return found


class PageDefaultsCase(SitePageCase):
    def open_page(self):
        app = self.start()
        self.go(app, PAGE)
        return app

    def click_until(self, app, selector, seen):
        """A real click on the element whose effect seen() shows. A click that reached the page
        before it painted never arrived: it is made again."""
        for _ in range(4):
            self.page(app, harness.NEXT_TWO_FRAMES)
            app.click_element("site", selector)
            try:
                return wait_until(seen, 3, 0.1, f"the click on {selector}")
            except AssertionError:
                continue
        raise AssertionError(f"four clicks on {selector} never arrived")

    def request_fullscreen(self, app, selector="#enter"):
        """Asks for full screen with a real click (the engine wants the user's gesture); returns
        what the page's promise answered."""
        before = len(self.page(app, RESULTS))
        return self.click_until(app, selector, lambda: self.page(app, f"{RESULTS}.slice({before})[0] || null"))


class ElementFullscreen(PageDefaultsCase):
    def wait_layout(self, app, expected, what):
        return wait_until(lambda: layout(app)[1] == expected, 15, 0.1, what)

    def screen_at_bar(self, app):
        """The screen's pixel over the bar's left end, away from its buttons."""
        window = app.window("main")
        return harness.pixel(window["x"] + 12, window["y"] + BAR_HEIGHT // 2)

    def test_an_element_covers_the_window_and_the_bar_until_escape_or_the_page_ends_it(self):
        app = self.open_page()
        window, before = layout(app)
        width, height = window["width"], window["height"]
        self.assertEqual(before, bar_and_site(width, height))
        bar_pixel = self.screen_at_bar(app)
        cases = [  # (what is asked to fill the screen, the element the page names, its colour, how it ends)
            ("#enter", "player", PLAYER, "Escape"),
            ("#enter", "player", PLAYER, "the page"),
            # A lesson player of another host, in a frame the site page lets go full screen.
            ("#lesson", "lesson", FRAME_PLAYER, "Escape"),
        ]
        for selector, element, colour, leave in cases:
            with self.subTest(element=element, leave=leave):
                self.assertEqual(self.request_fullscreen(app, selector), "entered")
                self.wait_layout(app, {"bar": before["bar"], "site": (0, 0, width, height)}, "site over the window")
                self.assertEqual(self.page(app, "document.fullscreenElement && document.fullscreenElement.id"),
                                 element)
                wait_until(lambda: self.screen_at_bar(app) == colour, 10, 0.1, "the element over the bar")
                if leave == "Escape":
                    harness.key("Escape")
                else:
                    self.page(app, "document.exitFullscreen().then(() => null)")
                self.wait_layout(app, before, "the layout as before")
                wait_until(lambda: self.page(app, "document.fullscreenElement") is None, 10, 0.1,
                           "the page out of full screen")
                wait_until(lambda: self.screen_at_bar(app) == bar_pixel, 10, 0.1, "the bar shown again")

    def test_the_layout_asked_for_meanwhile_comes_back_when_it_ends(self):
        app = self.open_page()
        window, before = layout(app)
        self.assertEqual(self.request_fullscreen(app), "entered")
        self.wait_layout(app, {"bar": before["bar"], "site": (0, 0, window["width"], window["height"])},
                         "site over the window")
        # The bar's own full-screen button, while the element hides it: the window takes its
        # normal size, and the program lays its webviews out for it.
        app.eval("bar", CURRENT_WINDOW + ".setFullscreen(false)")
        smaller = wait_until(lambda: (lambda w: not w["fullscreen"] and (w["width"], w["height"])
                                      != (window["width"], window["height"]) and w)(app.window("main")),
                             15, 0.1, "the window at its normal size")
        width, height = smaller["width"], smaller["height"]
        self.wait_layout(app, {"bar": (0, 0, width, BAR_HEIGHT), "site": (0, 0, width, height)},
                         "site still over the resized window")
        self.page(app, "document.exitFullscreen().then(() => null)")
        self.wait_layout(app, bar_and_site(width, height), "the layout asked for while in full screen")

    def test_a_document_of_no_site_origin_gets_no_full_screen(self):
        app = self.start()
        self.page(app, f"location.href = 'https://{topology.NOWHERE_HOST}/'; null")
        wait_until(lambda: self.page(app, "document.documentElement.lang") == "fa", 25, 0.2, "the offline page")
        window, before = layout(app)
        # The offline page asks nothing; a click on it asks here, as a page's own script would.
        self.page(app, "window.fullscreenResults = []; document.body.id = 'offline';"
                       "document.body.addEventListener('click', () => document.documentElement.requestFullscreen()"
                       ".then(() => fullscreenResults.push('entered'), e => fullscreenResults.push(e.name))); null")
        # Refused at once, as without the platform's full screen; never left unanswered.
        answer = self.click_until(app, "h1", lambda: self.page(app, f"{RESULTS}[0] || null"))
        self.assertEqual(answer, "TypeError")
        self.assertIsNone(self.page(app, "document.fullscreenElement"))
        self.assertEqual(layout(app)[1], before)


class PrintDialog(PageDefaultsCase):
    def wait_for_dialog(self, app, main_windows):
        found = wait_until(lambda: {k: v for k, v in program_windows(app).items() if k not in main_windows},
                           20, 0.2, "the print dialog")
        (dialog, title), = found.items()
        # The dialog takes the keys once the window manager has given it the focus.
        wait_until(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
                   .stdout.strip() == str(dialog), 10, 0.1, "the dialog focused")
        return dialog, title

    def test_window_print_opens_the_dialog_escape_closes_it_and_saving_writes_a_pdf(self):
        app = self.open_page()
        main_windows = set(program_windows(app))
        self.assertEqual(len(main_windows), 1, main_windows)
        calls = lambda: self.page(app, "window.printCalls")

        self.click_until(app, "#print", lambda: calls() == 1)
        dialog, title = self.wait_for_dialog(app, main_windows)
        self.assertIn("Print", title)
        harness.key("Escape")
        wait_until(lambda: set(program_windows(app)) == main_windows, 15, 0.2, "the dialog closed")
        # The program goes on: the page answers and a new request opens the dialog again.
        self.assertEqual(self.page(app, "document.title"), f"page defaults on {HOME_HOST}")

        self.click_until(app, "#print", lambda: calls() == 2)
        self.wait_for_dialog(app, main_windows)
        # Without a printer the dialog prints to a PDF file, named after the page, in the home.
        harness.key("Return")
        pdf = wait_until(lambda: next((os.path.join(self.home.path, n) for n in os.listdir(self.home.path)
                                       if n.endswith(".pdf")), None), 30, 0.2, "the PDF file")
        wait_until(lambda: set(program_windows(app)) == main_windows, 15, 0.2, "the dialog closed")

        def written():
            with open(pdf, "rb") as f:
                data = f.read()
            return data.startswith(b"%PDF-") and data.rstrip().endswith(b"%%EOF") and data
        data = wait_until(written, 30, 0.2, "the PDF written out")
        self.assertRegex(data, rb"/Type\s*/Page(?!s)", "a PDF without a page")
        self.assertEqual(self.page(app, "document.title"), f"page defaults on {HOME_HOST}")
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
