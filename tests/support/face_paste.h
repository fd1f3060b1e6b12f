// A face of a photograph pasted into another picture: scaled to a chosen
// width, turned, placed, with a camera's noise on the whole frame; and the
// same transform for points of the photograph, so that landmarks fitted on
// the large original give the pasted face's reference points.
#ifndef GLOWCAM_FACE_PASTE_H
#define GLOWCAM_FACE_PASTE_H

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

struct face_paste {
    float source_x, source_y; // the face's centre in the photograph
    float scale;              // frame pixels per photograph pixel
    float degrees;            // turned counter-clockwise on screen
    float frame_x, frame_y;   // where the face's centre lands
    float radius;             // of the pasted disc, frame pixels
};

// The photograph's pixel (x, y) in the frame: scaled about pixel centres as
// cv::resize does, then turned about the face's centre and moved.
inline cv::Matx23d face_paste_matrix(const face_paste &p)
{
    const double s = p.scale;
    const cv::Point2d c((p.source_x + 0.5) * s - 0.5, (p.source_y + 0.5) * s - 0.5);
    cv::Mat turn = cv::getRotationMatrix2D(c, p.degrees, 1.0);
    turn.at<double>(0, 2) += p.frame_x - c.x;
    turn.at<double>(1, 2) += p.frame_y - c.y;
    // Compose with the scaling x' = (x + 0.5) s - 0.5.
    cv::Matx23d m;
    for (int r = 0; r < 2; ++r) {
        m(r, 0) = turn.at<double>(r, 0) * s;
        m(r, 1) = turn.at<double>(r, 1) * s;
        m(r, 2) = turn.at<double>(r, 2) +
                  (turn.at<double>(r, 0) + turn.at<double>(r, 1)) * (0.5 * s - 0.5);
    }
    return m;
}

inline void face_paste_points(const face_paste &p, const float *xy, int count, float *out)
{
    const cv::Matx23d m = face_paste_matrix(p);
    for (int i = 0; i < count; ++i) {
        const double x = xy[2 * i], y = xy[2 * i + 1];
        out[2 * i] = static_cast<float>(m(0, 0) * x + m(0, 1) * y + m(0, 2));
        out[2 * i + 1] = static_cast<float>(m(1, 0) * x + m(1, 1) * y + m(1, 2));
    }
}

// `background` (one channel, the frame's size) with a disc of the turned,
// scaled photograph (one channel) around the face, and Gaussian noise of
// `noise_sigma` levels drawn from `rng` on every pixel.
inline cv::Mat face_paste_frame(const cv::Mat &photo, const cv::Mat &background,
                                const face_paste &p, double noise_sigma, cv::RNG &rng)
{
    cv::Mat small;
    cv::resize(photo, small, cv::Size(), p.scale, p.scale,
               p.scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const double s = p.scale;
    const cv::Point2d c((p.source_x + 0.5) * s - 0.5, (p.source_y + 0.5) * s - 0.5);
    cv::Mat turn = cv::getRotationMatrix2D(c, p.degrees, 1.0);
    turn.at<double>(0, 2) += p.frame_x - c.x;
    turn.at<double>(1, 2) += p.frame_y - c.y;
    cv::Mat warped;
    cv::warpAffine(small, warped, turn, background.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat mask = cv::Mat::zeros(background.size(), CV_8U);
    cv::circle(mask, cv::Point(cvRound(p.frame_x), cvRound(p.frame_y)), cvRound(p.radius),
               cv::Scalar(255), cv::FILLED, cv::LINE_AA);
    cv::Mat frame = background.clone();
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x) {
            const int a = mask.at<uint8_t>(y, x);
            if (a)
                frame.at<uint8_t>(y, x) = static_cast<uint8_t>(
                    (warped.at<uint8_t>(y, x) * a + frame.at<uint8_t>(y, x) * (255 - a) + 127) /
                    255);
        }
    if (noise_sigma > 0)
        for (int y = 0; y < frame.rows; ++y)
            for (int x = 0; x < frame.cols; ++x) {
                const int v = frame.at<uint8_t>(y, x) + cvRound(rng.gaussian(noise_sigma));
                frame.at<uint8_t>(y, x) = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    return frame;
}

// Mean distance of 68 points from the reference, in reference distances of
// the outer eye corners (points 36 and 45).
inline float landmark_nme(const float *xy, const float *reference)
{
    const float d = std::hypot(reference[2 * 45] - reference[2 * 36],
                               reference[2 * 45 + 1] - reference[2 * 36 + 1]);
    float sum = 0;
    for (int i = 0; i < 68; ++i)
        sum += std::hypot(xy[2 * i] - reference[2 * i], xy[2 * i + 1] - reference[2 * i + 1]);
    return sum / 68 / d;
}

#endif
