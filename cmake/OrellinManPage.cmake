# Writes a program's manual page, compressed as Debian's policy wants it (gzip -9, no time stamp), from
# what the program says to --help, or from a text for a program that has no --help (the Standalone
# opens its window instead). Run as a script:
#
#   cmake -DNAME=<program> -DSUMMARY=<one line> [-DPROGRAM=<path> | -DTEXT=<description>]
#         -DVERSION=<version> -DHOMEPAGE=<url> -DOUTPUT=<name.1.gz> -P OrellinManPage.cmake

# The help text keeps its lines and columns; a text of one paragraph is filled.
if(PROGRAM)
    execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE body RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${PROGRAM} --help failed: ${failed}")
    endif()
    set(open ".nf\n")
    set(close "\n.fi")
else()
    set(body "${TEXT}")
    set(open "")
    set(close "")
endif()

# Text as roff takes it literally: backslashes escaped, hyphens kept the ASCII minus that options are
# typed with, and a line that starts with a dot or an apostrophe (a request to roff) guarded.
string(REPLACE "\\" "\\e" body "${body}")
string(REPLACE "-" "\\-" body "${body}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" body "${body}")
string(REPLACE "-" "\\-" summary "${SUMMARY}")

string(TOUPPER "${NAME}" title)
file(WRITE "${OUTPUT}.roff"
    ".TH ${title} 1 \"\" \"TV Orellin ${VERSION}\" \"User Commands\"\n"
    ".SH NAME\n${NAME} \\- ${summary}\n"
    ".SH DESCRIPTION\n${open}${body}${close}\n"
    ".SH SEE ALSO\nThe README of TV Orellin; ${HOMEPAGE}\n")
execute_process(COMMAND gzip -9nc INPUT_FILE "${OUTPUT}.roff" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE failed)
file(REMOVE "${OUTPUT}.roff")
if(failed)
    message(FATAL_ERROR "Could not compress ${OUTPUT}")
endif()
