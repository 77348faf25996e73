# SPDX-License-Identifier: AGPL-3.0-or-later
# Who the program is to the desktop and to package managers. One id names
# the desktop entry, the AppStream component and the icon; the release date
# goes into the manual page and the AppStream releases.
set(KAVERO_APP_ID "com.kavero.pdfrecovery")
set(KAVERO_RELEASE_DATE "2026-12-16")
