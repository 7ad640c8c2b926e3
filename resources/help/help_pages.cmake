# Build steps of the application folder's help pages (cmake -P):
#   -DREADME=<README.md> -DOUT=<file>  the README, its pictures taken from the
#                                      help folder it is copied into
#   -DBATCH=<pageloom-batch> -DOUT=<file>  the command-line page, made from the
#                                      program's own --help, so it never drifts
#   -DGUIDE=<user-guide.html> -DOUT=<file>  the user guide as plain text (Markdown),
#                                      made from the page, so the two never differ
if(GUIDE)
  file(READ ${GUIDE} text)
  # The body only, its lines joined: a paragraph of the page spans lines.
  string(REGEX REPLACE ".*<body>" "" text "${text}")
  string(REGEX REPLACE "</body>.*" "" text "${text}")
  string(REGEX REPLACE "[\r\n]+" " " text "${text}")
  # Blocks: headings, paragraphs, table rows and pictures start lines of their own.
  string(REGEX REPLACE " *<h1>([^<]*)</h1> *" "# \\1\n\n" text "${text}")
  string(REGEX REPLACE " *<h2>([^<]*)</h2> *" "\n## \\1\n\n" text "${text}")
  string(REGEX REPLACE " *<img src=\"([^\"]*)\" alt=\"([^\"]*)\"> *" "![\\2](\\1)\n\n"
         text "${text}")
  string(REGEX REPLACE " *<tr><th>([^<]*)</th><td>" "- **\\1**: " text "${text}")
  string(REGEX REPLACE "</td></tr> *" "\n" text "${text}")
  string(REGEX REPLACE " *</?table> *" "\n" text "${text}")
  string(REGEX REPLACE " *<p> *" "" text "${text}")
  string(REGEX REPLACE " *</p> *" "\n\n" text "${text}")
  # Inline marks.
  string(REGEX REPLACE "</?b>" "**" text "${text}")
  string(REGEX REPLACE "</?em>" "*" text "${text}")
  string(REGEX REPLACE "</?code>" "`" text "${text}")
  string(REGEX REPLACE "</?kbd>" "" text "${text}")
  string(REGEX REPLACE "<a href=\"([^\"]*)\">([^<]*)</a>" "[\\2](\\1)" text "${text}")
  string(REGEX REPLACE "<[^>]*>" "" text "${text}")
  string(REPLACE "&gt;" ">" text "${text}")
  string(REPLACE "&lt;" "<" text "${text}")
  string(REPLACE "&bdquo;" "„" text "${text}")
  string(REPLACE "&ldquo;" "“" text "${text}")
  string(REPLACE "&nbsp;" " " text "${text}")
  string(REPLACE "&amp;" "&" text "${text}")
  string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
  string(REGEX REPLACE "^\n+" "" text "${text}")
  string(REGEX REPLACE "\n+$" "\n" text "${text}")
  file(WRITE ${OUT} "${text}")
elseif(README)
  file(READ ${README} text)
  string(REPLACE "resources/help/" "" text "${text}")
  file(WRITE ${OUT} "${text}")
elseif(BATCH)
  execute_process(COMMAND ${BATCH} --help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${BATCH} --help failed")
  endif()
  string(REPLACE "&" "&amp;" usage "${usage}")
  string(REPLACE "<" "&lt;" usage "${usage}")
  string(REPLACE ">" "&gt;" usage "${usage}")
  file(WRITE ${OUT} "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>pageloom-batch: the command-line converter</title>
<link rel=\"stylesheet\" href=\"help.css\">
</head>
<body>
<h1>pageloom-batch: the command-line converter</h1>
<p>pageloom-batch converts pages as the desktop program does, from a terminal, a script or a
server without a display. It reads the desktop program's settings (the options you chose in
the window) and lets each run override them. See also the <a href=\"user-guide.html\">user
guide</a>.</p>
<pre>${usage}</pre>
</body>
</html>
")
endif()
