"""What the web app says when things go wrong, in headless Chromium: a
scanner that vanishes during the preview is reported as failed, with why;
a server that is gone is reported as unreachable. At a phone's width."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from escl_server import Served
from web_browser import main, wait


def status_of(browser):
    element = browser.driver.find_element("id", "status")
    return element.get_attribute("class"), element.text


def test(build, work, browser, failures, watchdog):
    # The scanner vanishes a few hundred kilobytes into its first scan.
    with Served(os.path.join(build, "bin", "zrtscan"), "sim:unplug_after=400000", ["--no-film"]) as served:
        watchdog.at("a preview that fails")
        browser.view(375, 812)
        browser.open(served.urls[0])
        browser.named("button", "Preview").click()
        wait(lambda: "status-failed" in status_of(browser)[0], "the page to say the preview failed")
        kind, text = status_of(browser)
        print("failed: " + text)
        failures.check(text.startswith("The preview failed: ") and len(text) > 25,
                       "the failure says what failed and why: %r" % text)
        failures.check(browser.named("button", "Preview").is_enabled(), "the page can try again")
        browser.screenshot("states-failed-375")

        watchdog.at("a server that is gone")
        status, errors = served.stop()
        failures.check(status == 0, "zrtscan serve ended with %d: %s" % (status, errors))
        wait(lambda: "status-missing" in status_of(browser)[0], "the page to say the scanner is gone", 20)
        print("missing: " + status_of(browser)[1])
        failures.check("cannot be reached" in status_of(browser)[1], "the page says the scanner cannot be reached")
        browser.screenshot("states-missing-375")


if __name__ == "__main__":
    main(test)
