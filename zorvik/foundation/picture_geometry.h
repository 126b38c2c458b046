// Fitting pictures and video into target rectangles. Fitted sizes are
// rounded up to multiples of 4 (encoder and converter alignment) and centred.
#ifndef ZORVIK_FOUNDATION_PICTURE_GEOMETRY_H_
#define ZORVIK_FOUNDATION_PICTURE_GEOMETRY_H_

// Euclid; gcd(0, b) = b and gcd(a, 0) = a.
int gcd(int a, int b);

// The rectangle a srcW x srcH picture takes inside dstW x dstH: full width
// and centred vertically when the source is wider, else full height and
// centred horizontally.
void GetVideoRegion(int srcW, int srcH, int dstW, int dstH, int& x, int& y, int& w, int& h);

// The same rule for unsigned sizes; (0, 0, dstW, dstH) when any size is 0.
void CalcDispRect(unsigned srcW, unsigned srcH, unsigned dstW, unsigned dstH, unsigned& left, unsigned& top,
                  unsigned& w, unsigned& h);

#endif  // ZORVIK_FOUNDATION_PICTURE_GEOMETRY_H_
