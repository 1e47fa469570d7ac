RC low-pass behind a protected divider
* The divider between .PROTECT and .UNPROTECT is what File > Encrypt hides: protected_enc.sp is
* this netlist encrypted with the default password, and the simulator runs both alike.
V1 in 0 PULSE(0 2 0 1n 1n 5u 10u)
X1 in mid divider
R1 mid out 1k
C1 out 0 1n
.PROTECT
.subckt divider a b
Rtop a b 1k
Rbottom b 0 3k
.ends divider
.UNPROTECT
.tran 100n 20u
.meas tran vpeak MAX v(out)
.meas tran vmid FIND v(mid) AT=2u
.meas tran trise TRIG v(out) VAL=0.1 RISE=1 TARG v(out) VAL=1 RISE=1
.end
