# A debug session on the sieve example: load into flash (erase, blank check,
# program, verify) with its symbols, breakpoints, go, step, registers, memory
# and disassembly. Run from the repository root after a build with the
# default preset:
#   build/default/hosts/debugger/tlvdbg --virtual-clock --script hosts/debugger/demo.tlv
LOAD build/default/examples/sieve.ihx
U main
BS main
G
P
T 3
BS sieve, 2
BL
G
R
D D:0x0E,0x11
BS WRITE X:0x0005 == 1
G
U $
BK *
G marker
D X:0x0000,0x001F
EXIT
