# Install step of the release package: CHANGELOG.md with the entries not yet
# released headed by the version the package ships, so that a release never
# says "Unreleased". When the file already has a heading for that version,
# the new entries join it under that heading.
# Expects TAVO_CHANGELOG_SOURCE and TAVO_VERSION_SHIPPED.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(READ "${TAVO_CHANGELOG_SOURCE}" text)
set(heading "## ${TAVO_VERSION_SHIPPED}")
string(REGEX MATCH "\n## ${TAVO_VERSION_SHIPPED}[^\n]*\n" existing "${text}")
if(existing)
  string(REPLACE "${existing}" "\n" text "${text}")
  string(STRIP "${existing}" heading)
endif()
string(REPLACE "\n## Unreleased\n" "\n${heading}\n" text "${text}")
file(WRITE "${root}/CHANGELOG.md" "${text}")
