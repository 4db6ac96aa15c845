"""The browser the page tests run in: Debian's headless Chromium through its chromedriver, the
built page opened from disk, and the mbf command the page must agree with."""

import os
import pathlib
import subprocess

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGE = pathlib.Path(os.environ.get("MSBIN_WEB_PAGE", ROOT / "build/web/index.html"))
MBF = pathlib.Path(os.environ.get("MSBIN_MBF", ROOT / "build/release/cli/mbf"))
ARTEFACTS = pathlib.Path(os.environ.get("MSBIN_WEB_ARTEFACTS", ROOT / "build/web/artefacts"))


def run_mbf(*args, stdin=None):
    """Runs mbf; returns (exit status, standard output bytes, standard error text)."""
    done = subprocess.run([str(MBF), *args], input=stdin, capture_output=True, check=False)
    return done.returncode, done.stdout, done.stderr.decode()


@pytest.fixture(scope="session")
def downloads(tmp_path_factory):
    return tmp_path_factory.mktemp("downloads")


@pytest.fixture(scope="session")
def browser(downloads):
    assert PAGE.is_file(), f"{PAGE} is missing: scripts/web builds it"
    assert MBF.is_file(), f"{MBF} is missing: cmake --preset release builds it"
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=1280,1700"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(downloads)})
    yield driver
    driver.quit()


@pytest.fixture
def page(browser):
    browser.get(PAGE.as_uri())
    assert browser.execute_script("return document.documentElement.dataset.ready") == "true"
    # Each test starts with no layout remembered from another.
    browser.execute_script("localStorage.clear()")
    yield browser
    errors = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
    assert errors == [], errors
    # Nothing but the page itself and the blob its worker starts from was fetched.
    fetched = browser.execute_script(
        "return performance.getEntriesByType('resource').map((e) => e.name)")
    assert [name for name in fetched if not name.startswith("blob:")] == []
