RC low-pass printed after its control block
V1 in 0 DC 0 AC 1
R1 in out 1k
C1 out 0 1n
.print ac vdb(out) vp(out)
.control
ac dec 5 1k 1meg
meas ac gain_1meg FIND vdb(out) AT=100k
.endc
.end
