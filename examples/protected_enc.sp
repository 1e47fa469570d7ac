RC low-pass behind a protected divider
* The divider between .PROTECT and .UNPROTECT is what File > Encrypt hides: protected_enc.sp is
* this netlist encrypted with the default password, and the simulator runs both alike.
V1 in 0 PULSE(0 2 0 1n 1n 5u 10u)
X1 in mid divider
R1 mid out 1k
C1 out 0 1n
.PROTECT

9C2DF9CBE6BDBAF57E1CADA5BE971F958FCA5FBB9250BA8E17EC163371D9B84E91E67FAF
0F767926D2DD31435CAEF726BE1B3A55169F66E8487F8A06FC8268D97542622202729AE1
6F6AE999DC9F176C
.UNPROTECT
.tran 100n 20u
.meas tran vpeak MAX v(out)
.meas tran vmid FIND v(mid) AT=2u
.meas tran trise TRIG v(out) VAL=0.1 RISE=1 TARG v(out) VAL=1 RISE=1
.end
