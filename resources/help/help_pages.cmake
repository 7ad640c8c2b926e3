# Build steps of the application folder's help pages (cmake -P):
#   -DREADME=<README.md> -DOUT=<file>  the README, its pictures taken from the
#                                      help folder it is copied into
#   -DBATCH=<pageloom-batch> -DOUT=<file>  the command-line page, made from the
#                                      program's own --help, so it never drifts
if(README)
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
