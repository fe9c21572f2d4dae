# Copies INPUT to OUTPUT with DOS line ends (CR LF), whatever INPUT has.
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
