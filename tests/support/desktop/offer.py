"""The update offer as the service sends it, as the agent shows it and as it is answered."""

OFFER_LINE = "[SERVICE]updateAvailable"
OFFER_TEXT = "New update available for Skelvane Dede! To apply this update click here."
ANSWER = "tray [TRAY]userRequiresUpdate"
IGNORED = "tray [TRAY]userIgnoredUpdate"
# The application entry's name, on the session bus and as its file's.
APP_ID = "org.corrimont.CorrimontMenulet"
