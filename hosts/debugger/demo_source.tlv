# A source-level session on the sieve example, built with --debug: a line
# breakpoint, source steps into and over calls, variables by name, a watch,
# the call stack and source listings. Run from the repository root after a
# build with the default preset:
#   build/default/hosts/debugger/tlvdbg --virtual-clock --options "-U3 -L1 -C1" \
#       --emu-code-ram 0x10000 --source-dir examples --script hosts/debugger/demo_source.tlv
LOAD build/default/examples/sieve.ihx
LIST sieve
BS sieve.c:34, 5
G
? count
D D:0x06,0x07
? flags[4]
PS
PS
TS
BT
WATCH flags[4]
PS
PS
BK *
BS marker
G
? prime_count
? checksum
LIST
EXIT
